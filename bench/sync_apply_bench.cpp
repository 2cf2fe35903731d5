// sync_apply through dispatch_command of 10,000 new objects with an "in"
// relation each, and of 10,000 newer versions of stored objects, against raw
// SQLite writing the same rows (objects, relations and their stamps) with
// the same triggers in one transaction.
//
// Every iteration starts from a fresh copy of the same file (copied while the
// clock is stopped); both sides open their own connection to it. The request
// reaches dispatch_command already parsed, as the shell hands it over, and the
// time runs until its answer arrives.
//
// Prints Google Benchmark's table, then the ratio of each apply to its raw
// baseline (goal: at most 3).
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/states.h"
#include "bench_paths.h"
#include "db/database.h"
#include "ratio_reporter.h"

namespace {

namespace app = corvane::app;
namespace fs = std::filesystem;
namespace json = corvane::json;

constexpr int kObjects = 10'000;
constexpr std::int64_t kStoredAt = 1'000;
constexpr std::int64_t kPeerAt = 2'000;
// New objects hang in a tree: object i lies in object i / kFanOut.
constexpr int kFanOut = 10;
constexpr int kIterations = 5;

std::string object_id(int i) { return fmt::format("00000000-0000-4000-8000-{:012}", i); }
std::string content_of(int i, std::int64_t at) {
  return fmt::format(
      R"({{"type":"doc","content":[{{"type":"paragraph","content":[{{"type":"text","text":"body {} of {}"}}]}}]}})",
      i, at);
}
std::string props_of(int i) { return fmt::format(R"({{"n":{},"status":"open"}})", i); }
std::string title_of(int i, std::int64_t at) { return fmt::format("object {} at {}", i, at); }

json::Value object_json(int i, std::int64_t at) {
  return json::Object{{"id", object_id(i)},       {"type", "note"},          {"title", title_of(i, at)},
                      {"content", content_of(i, at)}, {"props", props_of(i)}, {"created_at", kStoredAt},
                      {"updated_at", at},         {"archived_at", nullptr},  {"trashed_at", nullptr},
                      {"parent_id", nullptr}};
}

// The sync_apply payload: every object at `at`, with relations when asked.
json::Value payload(std::int64_t at, bool with_relations) {
  json::Array objects;
  json::Array relations;
  for (int i = 0; i < kObjects; ++i) {
    objects.push_back(object_json(i, at));
    if (with_relations && i > 0) {
      relations.push_back(json::Object{
          {"from_id", object_id(i)}, {"to_id", object_id(i / kFanOut)}, {"kind", "in"}, {"created_at", at}});
    }
  }
  return json::Object{{"request", json::Object{{"cursor", 0},
                                               {"objects", std::move(objects)},
                                               {"relations", std::move(relations)},
                                               {"tombstones", json::Array{}},
                                               {"relation_tombstones", json::Array{}}}}};
}

struct Files {
  fs::path dir;
  fs::path empty;   // a migrated workspace without objects
  fs::path stored;  // the same with the objects at kStoredAt
  fs::path work;    // the copy an iteration writes
};

Files& files() {
  static Files f;
  return f;
}

bool exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    sqlite3_free(error);
    return false;
  }
  return true;
}

// Binds object `i` at `at` to ?1 id, ?2 title, ?3 content, ?4 props,
// ?5 created_at, ?6 updated_at, and runs the statement once.
bool write_row(sqlite3_stmt* statement, int i, std::int64_t at) {
  const std::string id = object_id(i);
  const std::string title = title_of(i, at);
  const std::string content = content_of(i, at);
  const std::string props = props_of(i);
  sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 2, title.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 3, content.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 4, props.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(statement, 5, kStoredAt);
  sqlite3_bind_int64(statement, 6, at);
  const bool ok = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_reset(statement);
  return ok;
}

// Raw writes of the rows an apply writes, through one prepared statement per
// kind, in one transaction.
bool raw_insert(sqlite3* db, bool with_relations, std::int64_t at) {
  sqlite3_stmt* object = nullptr;
  sqlite3_stmt* relation = nullptr;
  sqlite3_stmt* stamp = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, archived_at, "
                     "trashed_at) VALUES (?1, 'note', ?2, ?3, ?4, ?5, ?6, NULL, NULL)",
                     -1, &object, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'in')", -1,
                     &relation, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO sync_relation_state (from_id, to_id, kind, created_at) VALUES (?1, ?2, 'in', ?3)",
                     -1, &stamp, nullptr);
  bool ok = exec(db, "BEGIN IMMEDIATE");
  for (int i = 0; ok && i < kObjects; ++i) {
    ok = write_row(object, i, at);
  }
  for (int i = 1; ok && with_relations && i < kObjects; ++i) {
    const std::string from = object_id(i);
    const std::string to = object_id(i / kFanOut);
    for (sqlite3_stmt* s : {relation, stamp}) {
      sqlite3_bind_text(s, 1, from.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, to.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(stamp, 3, at);
    ok = sqlite3_step(relation) == SQLITE_DONE && sqlite3_step(stamp) == SQLITE_DONE;
    sqlite3_reset(relation);
    sqlite3_reset(stamp);
  }
  ok = ok && exec(db, "COMMIT");
  sqlite3_finalize(object);
  sqlite3_finalize(relation);
  sqlite3_finalize(stamp);
  return ok;
}

bool raw_update(sqlite3* db, std::int64_t at) {
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db,
                     "UPDATE objects SET type = 'note', title = ?2, content = ?3, props = ?4, created_at = "
                     "MIN(created_at, ?5), updated_at = ?6, archived_at = NULL, trashed_at = NULL WHERE id = ?1",
                     -1, &update, nullptr);
  bool ok = exec(db, "BEGIN IMMEDIATE");
  for (int i = 0; ok && i < kObjects; ++i) {
    ok = write_row(update, i, at);
  }
  ok = ok && exec(db, "COMMIT");
  sqlite3_finalize(update);
  return ok;
}

void fresh_copy(const fs::path& from) {
  fs::copy_file(from, files().work, fs::copy_options::overwrite_existing);
}

// One apply through dispatch_command on a fresh copy of `from`.
void apply_bench(benchmark::State& state, const fs::path& from, const json::Value& request) {
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy(from);
    auto conn = corvane::db::open_database(files().work.string());
    if (!conn) {
      state.SkipWithError("open failed");
      break;
    }
    app::AppHandle handle(std::make_unique<corvane::bench::FixedHome>(), 1);
    handle.manage(std::make_shared<app::AppState>(std::move(*conn)));
    app::Request req;
    req.name = "sync_apply";
    req.payload = request;
    req.window = app::CallingWindow{"main"};
    // Every object must be taken, or the iteration measured less than it says.
    // The answer may come from the command pool: the clock runs until it does.
    std::promise<bool> taken;
    auto answered = taken.get_future();
    req.responder = std::make_shared<app::Responder>([&](app::Answer a) {
      const json::Value* applied = a ? a->find("appliedObjects") : nullptr;
      taken.set_value(applied != nullptr && applied->is_int() && applied->as_int() == kObjects);
    });
    state.ResumeTiming();
    app::dispatch_command(handle, std::move(req));
    if (!answered.get()) {
      state.SkipWithError("sync_apply did not take every object");
      break;
    }
  }
}

template <class Write>
void raw_bench(benchmark::State& state, const fs::path& from, Write&& write) {
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy(from);
    sqlite3* db = nullptr;
    sqlite3_open_v2(files().work.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    exec(db, "PRAGMA foreign_keys = ON");
    state.ResumeTiming();
    const bool ok = write(db);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("raw write failed");
      break;
    }
  }
}

const json::Value& new_objects_request() {
  static const json::Value v = payload(kPeerAt, true);
  return v;
}
const json::Value& newer_versions_request() {
  static const json::Value v = payload(kPeerAt, false);
  return v;
}

void BM_SyncApply_NewObjects(benchmark::State& state) { apply_bench(state, files().empty, new_objects_request()); }
void BM_SyncApply_NewObjects_Raw(benchmark::State& state) {
  raw_bench(state, files().empty, [](sqlite3* db) { return raw_insert(db, true, kPeerAt); });
}
void BM_SyncApply_NewerVersions(benchmark::State& state) {
  apply_bench(state, files().stored, newer_versions_request());
}
void BM_SyncApply_NewerVersions_Raw(benchmark::State& state) {
  raw_bench(state, files().stored, [](sqlite3* db) { return raw_update(db, kPeerAt); });
}

bool prepare() {
  Files& f = files();
  f.dir = corvane::bench::make_temp_folder("corvane-sync-apply-bench-XXXXXX");
  f.empty = f.dir / "empty.db";
  f.stored = f.dir / "stored.db";
  f.work = f.dir / "work.db";
  if (!corvane::db::open_database(f.empty.string())) {
    return false;
  }
  fs::copy_file(f.empty, f.stored);
  sqlite3* db = nullptr;
  if (sqlite3_open(f.stored.c_str(), &db) != SQLITE_OK) {
    return false;
  }
  const bool ok = raw_insert(db, false, kStoredAt);
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!prepare()) {
    std::fprintf(stderr, "sync_apply_bench: preparing the workspaces failed\n");
    return 1;
  }
  for (auto [name, fn] : {std::pair{"BM_SyncApply_NewObjects", &BM_SyncApply_NewObjects},
                          std::pair{"BM_SyncApply_NewObjects_Raw", &BM_SyncApply_NewObjects_Raw},
                          std::pair{"BM_SyncApply_NewerVersions", &BM_SyncApply_NewerVersions},
                          std::pair{"BM_SyncApply_NewerVersions_Raw", &BM_SyncApply_NewerVersions_Raw}}) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
  }
  const std::string suffix = fmt::format("/iterations:{}/real_time", kIterations);
  auto named = [&](const char* name) { return name + suffix; };
  const int status = corvane::bench::run_with_ratios(
      argc, argv,
      {{named("BM_SyncApply_NewObjects"), named("BM_SyncApply_NewObjects_Raw")},
       {named("BM_SyncApply_NewerVersions"), named("BM_SyncApply_NewerVersions_Raw")}});
  fs::remove_all(files().dir);
  return status;
}
