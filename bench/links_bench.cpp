// Links and backlinks through dispatch_command against raw SQLite in the same
// process, on a generated workspace of 100,000 objects:
//
// - get_backlinks of a hub note that 1,000 live notes link to, against the
//   backlink statement stepped with every column read;
// - update_object of a note whose content holds 200 wiki links (the links
//   already stand, so the edit re-resolves them and changes no relation),
//   against the raw statements of the same edit in one BEGIN IMMEDIATE
//   transaction (row update, title resolution, present links, existence
//   tests, history entry), with the titles resolved three ways: through the
//   title indexes as the store does, by one title query per wiki target as
//   the lookup statement is written (a scan of the workspace each, ASCII
//   folding), and by the single scan of every live title that the store ran
//   before the indexes;
// - update_object of notes of the same shape with one wiki link and with
//   none, printed as the difference that the links make.
//
// Both sides use the same file through two connections with synchronous = OFF,
// so the ratios show our layers and algorithms, not fsync.
#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/states.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/sqlite.h"
#include "db/database.h"
#include "db/read_indexes.h"
#include "objects/links.h"
#include "ratio_reporter.h"
#include "bench_paths.h"

namespace {

namespace app = corvane::app;
namespace json = corvane::json;

constexpr int kObjectCount = 100'000;
constexpr int kHubReferrers = 1'000;
constexpr int kEditorLinks = 200;
constexpr const char* kHubId = "hub-note";
constexpr const char* kEditorId = "editor-note";
// Notes of the same shape with one wiki link and with none.
constexpr const char* kOneLinkId = "one-link-note";
constexpr const char* kNoLinkId = "no-link-note";

const char* const kWords[] = {"quarterly", "budget", "review", "launch", "plan", "customer",
                              "interview", "notes", "design", "system", "migration", "sprint",
                              "retro", "hiring", "roadmap", "invoice", "travel", "garden",
                              "recipe", "reading", "meeting", "research", "draft", "proposal"};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

std::string object_id(int i) { return fmt::format("obj-{:06}", i); }
std::string object_title(int i) {
  return fmt::format("{} {} {}", kWords[i % kWordCount], kWords[(i / kWordCount) % kWordCount], i);
}

// The markdown text of an edited note: `links` wiki links to objects spread
// over the workspace, one in eight by a lower-cased title, under a paragraph
// of plain text; `round` varies the text.
std::string editor_text(int round, int links = kEditorLinks) {
  std::string text = fmt::format(
      "# Index (round {})\n\nA paragraph of plain words about the week's plans, so that even a "
      "note without links has some text to save.\n\n",
      round);
  for (int k = 0; k < links; ++k) {
    std::string title = object_title((k * 487 + 13) % kObjectCount);
    if (k % 8 == 0) {
      for (char& c : title) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    text += fmt::format("- see [[{}]] for item {}\n", title, k);
  }
  return text;
}

struct Workspace {
  std::string dir;
  std::string path;
};

bool check(const corvane::sqlite::Result<std::int64_t>& r) { return static_cast<bool>(r); }

// Writes the workspace in one transaction: objects with markdown content and
// small props (every 50th with previousTitles), a tree of `in` relations, the
// hub with its 1,000 referrers and the editor note with its 200 links.
bool generate(const std::string& path) {
  auto opened = corvane::db::open_database(path);
  if (!opened) {
    std::fprintf(stderr, "links_bench: %s\n", opened.error().to_string().c_str());
    return false;
  }
  auto& db = **opened;
  if (!db.execute_batch("PRAGMA synchronous = OFF; BEGIN;")) return false;
  auto insert = db.prepare(
      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
      "VALUES (?1, 'note', ?2, ?3, ?4, ?5, ?5)");
  auto relate = db.prepare("INSERT INTO relations (from_id, to_id, kind) VALUES (?1, ?2, ?3)");
  if (!insert || !relate) return false;
  const std::int64_t base = 1'700'000'000'000;
  for (int i = 0; i < kObjectCount; ++i) {
    const bool referrer = i >= 1'000 && i < 1'000 + kHubReferrers;
    const std::string content = fmt::format(
        "\"# {0}\\n\\nNotes about item {1}, with a [[{2}]] and a few words of text.{3}\"",
        object_title(i), i, object_title(i / 2), referrer ? " Back to [[Hub note]]." : "");
    const std::string props =
        i % 50 == 0
            ? fmt::format(R"({{"n":{},"previousTitles":["Old title {}"],"status":"todo"}})", i, i)
            : fmt::format(R"({{"n":{},"status":"todo"}})", i);
    if (!insert->bind({object_id(i), object_title(i), content, props, base + i}) ||
        !check(insert->execute())) {
      return false;
    }
    if (i % 10 != 0 && (!relate->bind({object_id(i), object_id(i - i % 10), "in"}) ||
                        !check(relate->execute()))) {
      return false;
    }
    if (referrer && (!relate->bind({object_id(i), kHubId, "links_to"}) ||
                     !check(relate->execute()))) {
      return false;
    }
  }
  if (!insert->bind({kHubId, "Hub note", "\"# Hub\"", "{}", base}) || !check(insert->execute())) {
    return false;
  }
  // The edited notes' links as the store makes them, so that every edit
  // measured re-resolves the same targets and changes no relation.
  for (const auto& [id, links] : {std::pair{kEditorId, kEditorLinks}, {kOneLinkId, 1},
                                  {kNoLinkId, 0}}) {
    const std::string text = json::quote(editor_text(0, links));
    if (!insert->bind({id, fmt::format("Index {}", links), text, "{}", base}) ||
        !check(insert->execute())) {
      return false;
    }
    if (auto r = corvane::objects::sync_object_links(db, id, text); !r) {
      std::fprintf(stderr, "links_bench: %s\n", r.error().to_string().c_str());
      return false;
    }
  }
  return static_cast<bool>(db.execute_batch("COMMIT;"));
}

Workspace g_workspace;

// A handle with AppState on the generated file.
std::unique_ptr<app::AppHandle> open_app() {
  auto conn = corvane::db::open_database(g_workspace.path);
  if (!conn || !(*conn)->execute_batch("PRAGMA synchronous = OFF;")) return nullptr;
  auto handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(), 1);
  handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
  return handle;
}

// Sends one request; false (with the error reported) when it failed.
bool dispatch(benchmark::State& state, app::AppHandle& handle, const char* name,
              json::Value payload, std::size_t* items = nullptr) {
  app::Answer answered;
  app::Request req;
  req.name = name;
  req.payload = std::move(payload);
  req.responder = std::make_shared<app::Responder>([&](app::Answer a) { answered = std::move(a); });
  app::dispatch_command(handle, std::move(req));
  if (!answered) {
    state.SkipWithError(answered.error().c_str());
    return false;
  }
  if (items != nullptr && answered->is_array()) *items = answered->as_array().size();
  benchmark::DoNotOptimize(answered);
  return true;
}

struct RawDb {
  sqlite3* db = nullptr;
  RawDb() {
    sqlite3_open_v2(g_workspace.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 5000);
  }
  ~RawDb() { sqlite3_close(db); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "links_bench: %s\n", sqlite3_errmsg(db));
    }
    return stmt;
  }
};

// Steps `stmt` to the end, touching every column of every row; the row count.
int drain(sqlite3_stmt* stmt) {
  int rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
    }
    ++rows;
  }
  sqlite3_reset(stmt);
  return rows;
}

void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// ------------------------------------------------------------------ backlinks

void BM_GetBacklinks(benchmark::State& state) {
  auto handle = open_app();
  std::size_t items = 0;
  for (auto _ : state) {
    if (!dispatch(state, *handle, "get_backlinks", json::Value(json::Object{{"id", kHubId}}),
                  &items)) {
      break;
    }
  }
  state.counters["rows"] = static_cast<double>(items);
}

void BM_RawBacklinks(benchmark::State& state) {
  RawDb raw;
  sqlite3_stmt* stmt = raw.prepare(
      "SELECT o.id, o.type, o.title, o.content, o.props, o.created_at, o.updated_at, "
      "o.archived_at, o.trashed_at, (SELECT to_id FROM relations WHERE from_id = o.id AND kind = "
      "'in' LIMIT 1) AS parent_id, r.kind FROM relations r JOIN objects o ON o.id = r.from_id "
      "WHERE r.to_id = ?1 AND r.kind = 'links_to' AND o.archived_at IS NULL AND o.trashed_at IS "
      "NULL ORDER BY o.updated_at DESC");
  int rows = 0;
  for (auto _ : state) {
    bind_text(stmt, 1, kHubId);
    rows = drain(stmt);
  }
  state.counters["rows"] = rows;
  sqlite3_finalize(stmt);
}

// ------------------------------------------------------------------ edits with links

// update_object of the note `id`, whose content alternates between two texts
// with `links` wiki links each.
void BM_UpdateWithLinks(benchmark::State& state, const char* id, int links) {
  auto handle = open_app();
  const std::string contents[] = {json::quote(editor_text(1, links)),
                                  json::quote(editor_text(2, links))};
  int round = 0;
  for (auto _ : state) {
    json::Object payload{{"id", id}, {"content", contents[round++ % 2]}};
    if (!dispatch(state, *handle, "update_object", json::Value(std::move(payload)))) break;
  }
}

// The wiki keys of editor_text(round): each target lower-cased (ASCII titles).
std::vector<std::string> editor_keys() {
  std::vector<std::string> keys;
  for (int k = 0; k < kEditorLinks; ++k) {
    std::string title = object_title((k * 487 + 13) % kObjectCount);
    for (char& c : title) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keys.push_back(std::move(title));
  }
  return keys;
}

// Resolves the editor's wiki keys to ids on the raw connection.
class RawResolver {
 public:
  virtual ~RawResolver() = default;
  virtual std::vector<std::string> resolve(const std::vector<std::string>& keys) = 0;
};

// One title query per target, as the statement of the links rebuild is
// written: a scan of the live objects per target.
class PerTargetQueries : public RawResolver {
 public:
  explicit PerTargetQueries(RawDb& raw)
      : stmt_(raw.prepare(
            "SELECT id FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL AND "
            "(lower(trim(title)) = ?1 OR EXISTS ( SELECT 1 FROM json_each(CASE WHEN "
            "json_valid(props) THEN props ELSE '{}' END, '$.previousTitles') je WHERE "
            "lower(trim(je.value)) = ?1)) ORDER BY lower(trim(title)) = ?1 DESC, created_at ASC, "
            "id ASC LIMIT 1")) {}
  ~PerTargetQueries() override { sqlite3_finalize(stmt_); }
  std::vector<std::string> resolve(const std::vector<std::string>& keys) override {
    std::vector<std::string> ids;
    for (const auto& key : keys) {
      bind_text(stmt_, 1, key);
      if (sqlite3_step(stmt_) == SQLITE_ROW) {
        ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0)));
      }
      sqlite3_reset(stmt_);
    }
    return ids;
  }

 private:
  sqlite3_stmt* stmt_;
};

// The single scan that the store runs, matched with ASCII folding in place:
// the same algorithm without our layers (no ranking needed, titles are unique).
class OneScan : public RawResolver {
 public:
  explicit OneScan(RawDb& raw)
      : stmt_(raw.prepare(
            "SELECT o.rowid, o.title, o.created_at, CAST(je.value AS TEXT), o.id FROM objects o "
            "NOT INDEXED LEFT JOIN json_each(CASE WHEN json_valid(o.props) THEN o.props ELSE '{}' END, "
            "'$.previousTitles') je WHERE o.archived_at IS NULL AND o.trashed_at IS NULL")) {}
  ~OneScan() override { sqlite3_finalize(stmt_); }
  std::vector<std::string> resolve(const std::vector<std::string>& keys) override {
    std::unordered_map<std::string, std::string> found;
    for (const auto& key : keys) found.emplace(key, std::string());
    std::string folded;
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
      for (int column : {1, 3}) {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        if (text == nullptr) continue;
        folded.assign(reinterpret_cast<const char*>(text));
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto slot = found.find(folded);
        if (slot != found.end() && slot->second.empty()) {
          slot->second = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 4));
        }
      }
    }
    sqlite3_reset(stmt_);
    std::vector<std::string> ids;
    for (const auto& key : keys) {
      if (!found[key].empty()) ids.push_back(found[key]);
    }
    return ids;
  }

 private:
  sqlite3_stmt* stmt_;
};

// The statements the store runs now: one lookup per key through the index on
// the ASCII folding of titles, and one pass over the few titles that may fold
// otherwise (none here: every key and title is ASCII and every key resolves,
// so previous titles are not read).
class IndexedLookups : public RawResolver {
 public:
  explicit IndexedLookups(RawDb& raw)
      : lookup_(raw.prepare(fmt::format("SELECT CAST(title AS TEXT), created_at, id FROM objects "
                                        "WHERE {} = ?1 AND {}",
                                        corvane::db::kTitleAsciiFold,
                                        corvane::db::kLiveRowTerms)
                                .c_str())),
        rest_(raw.prepare(fmt::format("SELECT CAST(title AS TEXT), created_at, id FROM objects "
                                      "WHERE {} AND {}",
                                      corvane::db::kLiveRowTerms,
                                      corvane::db::kTitleFoldsUnlikeAsciiTerm)
                              .c_str())) {}
  ~IndexedLookups() override {
    sqlite3_finalize(lookup_);
    sqlite3_finalize(rest_);
  }
  std::vector<std::string> resolve(const std::vector<std::string>& keys) override {
    std::vector<std::string> ids;
    for (const auto& key : keys) {
      bind_text(lookup_, 1, key);
      if (sqlite3_step(lookup_) == SQLITE_ROW) {
        ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(lookup_, 2)));
      }
      sqlite3_reset(lookup_);
    }
    drain(rest_);
    return ids;
  }

 private:
  sqlite3_stmt* lookup_;
  sqlite3_stmt* rest_;
};

// The statements of the same edit run directly, in one BEGIN IMMEDIATE
// transaction: load, row update, title resolution, present links, existence
// tests and relation inserts (all already there), read-back, history entry.
template <class Resolver>
void raw_update(benchmark::State& state) {
  RawDb raw;
  Resolver resolver(raw);
  sqlite3_stmt* load = raw.prepare(
      "SELECT id, type, title, content, props, created_at, updated_at, archived_at, trashed_at,"
      "(SELECT to_id FROM relations WHERE from_id = id AND kind = 'in' LIMIT 1) AS parent_id "
      "FROM objects WHERE id = ?1");
  sqlite3_stmt* update = raw.prepare(
      "UPDATE objects SET title = COALESCE(?2, title), content = COALESCE(?3, content), props = "
      "COALESCE(?4, props), updated_at = ?5 WHERE id = ?1 AND (?6 IS NULL OR updated_at = ?6)");
  sqlite3_stmt* present = raw.prepare(
      "SELECT from_id, to_id, kind FROM relations WHERE from_id = ?1 AND kind = 'links_to'");
  sqlite3_stmt* exists = raw.prepare("SELECT EXISTS(SELECT 1 FROM objects WHERE id = ?1)");
  sqlite3_stmt* link = raw.prepare(
      "INSERT OR IGNORE INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'links_to')");
  sqlite3_stmt* history = raw.prepare(
      "INSERT INTO history (object_id, ts, patch, source, writer, session_start) "
      "VALUES (?1, ?2, ?3, 'local', NULL, ?2)");

  const std::vector<std::string> keys = editor_keys();
  const std::string contents[] = {json::quote(editor_text(1)), json::quote(editor_text(2))};
  int round = 0;
  for (auto _ : state) {
    const std::string& content = contents[round++ % 2];
    sqlite3_exec(raw.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    bind_text(load, 1, kEditorId);
    drain(load);
    bind_text(update, 1, kEditorId);
    bind_text(update, 3, content);
    sqlite3_bind_int64(update, 5, corvane::common::now_ms() + round);
    sqlite3_step(update);
    sqlite3_reset(update);
    const std::vector<std::string> ids = resolver.resolve(keys);
    bind_text(present, 1, kEditorId);
    drain(present);
    for (const auto& id : ids) {
      bind_text(exists, 1, id);
      drain(exists);
      bind_text(link, 1, kEditorId);
      bind_text(link, 2, id);
      sqlite3_step(link);
      sqlite3_reset(link);
    }
    bind_text(load, 1, kEditorId);
    drain(load);
    bind_text(history, 1, kEditorId);
    sqlite3_bind_int64(history, 2, corvane::common::now_ms());
    bind_text(history, 3, content);
    sqlite3_step(history);
    sqlite3_reset(history);
    sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr);
    if (ids.size() != static_cast<std::size_t>(kEditorLinks)) {
      state.SkipWithError("a wiki target did not resolve");
      break;
    }
  }
  for (auto* stmt : {load, update, present, exists, link, history}) sqlite3_finalize(stmt);
}

void BM_RawUpdatePerTargetQueries(benchmark::State& state) {
  raw_update<PerTargetQueries>(state);
}
void BM_RawUpdateOneScan(benchmark::State& state) { raw_update<OneScan>(state); }
void BM_RawUpdateIndexedLookups(benchmark::State& state) { raw_update<IndexedLookups>(state); }

BENCHMARK(BM_GetBacklinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawBacklinks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateWithLinks, none, kNoLinkId, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateWithLinks, one, kOneLinkId, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateWithLinks, two_hundred, kEditorId, kEditorLinks)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawUpdateIndexedLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawUpdateOneScan)->Unit(benchmark::kMillisecond);
// Each iteration scans the workspace 200 times; three are enough.
BENCHMARK(BM_RawUpdatePerTargetQueries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "corvane-links-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("links_bench: mkdtemp");
    return 1;
  }
  g_workspace = {dir, (std::filesystem::path(dir) / "corvane.db").string()};
  const auto started = std::chrono::steady_clock::now();
  const bool generated = generate(g_workspace.path);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!generated) {
    std::fprintf(stderr, "links_bench: generating the workspace failed\n");
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::printf("generated %d objects in %.1f s\n", kObjectCount, seconds);
  const int rc = corvane::bench::run_with_ratios(
      argc, argv,
      {{"BM_GetBacklinks", "BM_RawBacklinks"},
       {"BM_UpdateWithLinks/two_hundred", "BM_RawUpdateIndexedLookups"},
       {"BM_UpdateWithLinks/two_hundred", "BM_RawUpdateOneScan"},
       {"BM_UpdateWithLinks/two_hundred", "BM_RawUpdatePerTargetQueries/iterations:3"}},
      {{"BM_UpdateWithLinks/one", "BM_UpdateWithLinks/none"},
       {"BM_UpdateWithLinks/two_hundred", "BM_UpdateWithLinks/none"}});
  std::filesystem::remove_all(dir);
  return rc;
}
