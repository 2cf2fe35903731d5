// The object store through dispatch_command against raw SQLite running the
// same statements in the same process, on generated workspaces of 10,000 and
// 100,000 objects (titles, markdown content of 0.5-5 KB, props with status,
// due date and tags, tasks and issues under projects).
//
// Each pair runs on the same file through two connections, both with
// synchronous = OFF, so that the ratio shows the cost of our layers (decoding,
// statement cache, row mapping, JSON, history snapshots) rather than fsync.
// The raw side reads every column of every row but builds no records. Answers
// are measured up to the responder (the shell's writing of the JSON text is
// not part of dispatch_command).
//
// The listings are measured twice. Up to the answer value, as above, against
// the statement alone; and up to the text the page receives ("Text" pairs):
// the command's answer written by json::write as the shell writes it, against
// the statement with the same JSON text written by hand from the column
// values into a buffer kept across runs. The first pair leaves out the
// writing the shell does for every answer, the second counts it on both sides;
// at startup the two texts are checked to be the same bytes.
//
// The paged listings also run as "Paired" benchmarks, which run both sides of
// a pair in turns within one benchmark and take the median of the ratios of
// each turn: on a shared machine whose load moves by the second, these are
// the steady figures.
//
// Prints Google Benchmark's table, then the ratio of each command to its raw
// baseline and the paired ratios. On a busy machine the separate pairs can
// also run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true: the repetitions of all
// benchmarks are then shuffled together and the ratios compare their medians.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/states.h"
#include "common/json.h"
#include "common/sqlite.h"
#include "common/uuid.h"
#include "db/database.h"
#include "objects/object.h"
#include "corpus.h"
#include "ratio_reporter.h"
#include "bench_paths.h"

namespace {

namespace app = corvane::app;
namespace json = corvane::json;
using corvane::bench::Corpus;
using corvane::bench::generate;
using corvane::bench::kTags;
using corvane::bench::kTypes;
using corvane::bench::object_id;

constexpr int kSizes[] = {10'000, 100'000};
constexpr int kPage = 500;

// ------------------------------------------------------------------ corpus
// ------------------------------------------------------------------ the two sides

// One workspace, reached through the dispatcher and through a bare connection.
struct Workspace {
  int count = 0;
  std::string path;
  std::unique_ptr<app::AppHandle> handle;
  sqlite3* raw = nullptr;
  std::map<std::string, sqlite3_stmt*> statements;

  bool open() {
    auto conn = corvane::db::open_database(path);
    if (!conn || !(*conn)->execute_batch("PRAGMA synchronous = OFF")) return false;
    handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(), 1);
    handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      return false;
    }
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_exec(raw, "PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF", nullptr, nullptr,
                 nullptr);
    return true;
  }

  // A prepared statement kept for the whole run, as our statement cache does.
  sqlite3_stmt* stmt(const std::string& sql) {
    auto& s = statements[sql];
    if (s == nullptr && sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "prepare failed: %s\n%s\n", sqlite3_errmsg(raw), sql.c_str());
      std::abort();
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return s;
  }
};

std::vector<Workspace>& workspaces() {
  static std::vector<Workspace> all;
  return all;
}

Workspace& workspace_of(const benchmark::State& state) {
  for (auto& w : workspaces()) {
    if (w.count == state.range(0)) return w;
  }
  std::abort();
}

// Sends one request, waits for its answer (the object list answers from the
// command pool) and keeps it (in `kept` when given); false after an error
// answer.
bool dispatch(Workspace& w, const char* name, json::Object args, std::string* error = nullptr,
              json::Value* kept = nullptr) {
  app::Request req;
  req.name = name;
  req.payload = json::Value(std::move(args));
  req.window = app::CallingWindow{"main"};
  auto answered = std::make_shared<std::promise<app::Answer>>();
  std::future<app::Answer> pending = answered->get_future();
  req.responder = std::make_shared<app::Responder>(
      [answered](app::Answer a) { answered->set_value(std::move(a)); });
  app::dispatch_command(*w.handle, std::move(req));
  app::Answer answer = pending.get();
  if (!answer) {
    if (error != nullptr) *error = answer.error();
    return false;
  }
  benchmark::DoNotOptimize(*answer);
  if (kept != nullptr) *kept = std::move(*answer);
  return true;
}

void bind_text(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Steps through every row, touching each column as the store's row mapping
// reads it.
int drain(sqlite3_stmt* s) {
  int rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      if (sqlite3_column_type(s, c) == SQLITE_INTEGER) {
        benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
      } else {
        benchmark::DoNotOptimize(sqlite3_column_text(s, c));
        benchmark::DoNotOptimize(sqlite3_column_bytes(s, c));
      }
    }
    ++rows;
  }
  return rows;
}

void exec(Workspace& w, const char* sql) {
  sqlite3_exec(w.raw, sql, nullptr, nullptr, nullptr);
}

const std::string kGetSql =
    fmt::format("SELECT {} FROM objects WHERE id = ?1", corvane::objects::OBJECT_COLUMNS);

// ------------------------------------------------------------------ get_object

void BM_GetObject_Dispatch(benchmark::State& state) {
  Workspace& w = workspace_of(state);
  Corpus corpus(1);
  for (auto _ : state) {
    if (!dispatch(w, "get_object", {{"id", object_id(corpus.pick(w.count))}})) {
      state.SkipWithError("get_object failed");
      break;
    }
  }
}

void BM_GetObject_Raw(benchmark::State& state) {
  Workspace& w = workspace_of(state);
  Corpus corpus(1);
  for (auto _ : state) {
    sqlite3_stmt* s = w.stmt(kGetSql);
    bind_text(s, 1, object_id(corpus.pick(w.count)));
    if (drain(s) != 1) {
      state.SkipWithError("no row");
      break;
    }
  }
}

// ------------------------------------------------------------------ update_object
//
// The write benchmarks interleave the two sides: every iteration also runs one
// operation of the other side with the clock paused, so both meet the same
// file as it grows (history, index pages). Each side edits its own half of the
// objects (even and odd numbers), so both meet first edits (with a baseline
// entry) and later ones alike.

struct UpdateInput {
  explicit UpdateInput(unsigned seed)
      : corpus(seed), docs{corpus.document(800), corpus.document(2500), corpus.document(4000)} {}
  Corpus corpus;
  std::vector<std::string> docs;

  std::string id(const Workspace& w, int parity) {
    return object_id((corpus.pick(w.count / 2) * 2 + parity) % w.count);
  }
  const std::string& doc() { return docs[corpus.pick(3)]; }
};

bool update_dispatch_once(Workspace& w, UpdateInput& in, std::string& error) {
  return dispatch(w, "update_object",
                  {{"id", in.id(w, 0)}, {"title", in.corpus.title()}, {"content", in.doc()}},
                  &error);
}

// The statements update_object runs for a title and content edit without
// writer, of an object without links.
void update_raw_once(Workspace& w, UpdateInput& in) {
  const std::string id = in.id(w, 1);
  const std::string title = in.corpus.title();
  const std::string& content = in.doc();
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  exec(w, "BEGIN IMMEDIATE");
  sqlite3_stmt* s = w.stmt(kGetSql);
  bind_text(s, 1, id);
  drain(s);
  s = w.stmt(
      "SELECT o.content FROM relations r JOIN objects o ON o.id = r.from_id\n"
      "         WHERE r.to_id = ?1 AND r.kind = 'links_to' AND o.id != ?1 "
      "AND o.trashed_at IS NULL");
  bind_text(s, 1, id);
  drain(s);
  s = w.stmt(
      "UPDATE objects SET\n"
      "                title   = COALESCE(?2, title),\n"
      "                content = COALESCE(?3, content),\n"
      "                props   = COALESCE(?4, props),\n"
      "                updated_at = ?5\n"
      "             WHERE id = ?1 AND (?6 IS NULL OR updated_at = ?6)");
  bind_text(s, 1, id);
  bind_text(s, 2, title);
  bind_text(s, 3, content);
  sqlite3_bind_int64(s, 5, now);
  sqlite3_step(s);
  s = w.stmt("SELECT from_id, to_id, kind FROM relations WHERE from_id = ?1 AND kind = 'links_to'");
  bind_text(s, 1, id);
  drain(s);
  s = w.stmt(kGetSql);
  bind_text(s, 1, id);
  drain(s);
  s = w.stmt("SELECT EXISTS(SELECT 1 FROM history WHERE object_id = ?1)");
  bind_text(s, 1, id);
  sqlite3_step(s);
  const bool has_history = sqlite3_column_int(s, 0) != 0;
  sqlite3_reset(s);
  // A same-sized stand-in for the snapshot text.
  const std::string patch = "{\"content\":\"" + content + "\"}";
  if (!has_history) {
    s = w.stmt(
        "INSERT INTO history (object_id, ts, patch, source, writer, session_start) "
        "VALUES (?1, ?2, ?3, 'baseline', NULL, ?2)");
    bind_text(s, 1, id);
    sqlite3_bind_int64(s, 2, now);
    bind_text(s, 3, patch);
    sqlite3_step(s);
  }
  s = w.stmt(
      "INSERT INTO history (object_id, ts, patch, source, writer, session_start) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?2)");
  bind_text(s, 1, id);
  sqlite3_bind_int64(s, 2, now);
  bind_text(s, 3, patch);
  sqlite3_bind_text(s, 4, "local", -1, SQLITE_STATIC);
  sqlite3_step(s);
  s = w.stmt(
      "DELETE FROM history WHERE object_id = ?1 AND source = 'sync' AND id NOT IN (SELECT id "
      "FROM history WHERE object_id = ?1 AND source = 'sync' ORDER BY id DESC LIMIT ?2)");
  bind_text(s, 1, id);
  sqlite3_bind_int64(s, 2, 10);
  sqlite3_step(s);
  s = w.stmt(
      "DELETE FROM history WHERE object_id = ?1 AND source <> 'sync' AND id NOT IN (SELECT id "
      "FROM history WHERE object_id = ?1 AND source <> 'sync' ORDER BY id DESC LIMIT ?2)");
  bind_text(s, 1, id);
  sqlite3_bind_int64(s, 2, 50);
  sqlite3_step(s);
  sqlite3_reset(s);
  exec(w, "COMMIT");
}

void BM_UpdateObject_Dispatch(benchmark::State& state) {
  Workspace& w = workspace_of(state);
  UpdateInput ours(2);
  UpdateInput theirs(3);
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    update_raw_once(w, theirs);
    state.ResumeTiming();
    if (!update_dispatch_once(w, ours, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

void BM_UpdateObject_Raw(benchmark::State& state) {
  Workspace& w = workspace_of(state);
  UpdateInput ours(4);
  UpdateInput theirs(5);
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    const bool ok = update_dispatch_once(w, ours, error);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError(error.c_str());
      break;
    }
    update_raw_once(w, theirs);
  }
}

// ------------------------------------------------------------------ create_object

struct CreateInput {
  explicit CreateInput(unsigned seed) : corpus(seed), doc(corpus.document(1500)) {}
  Corpus corpus;
  std::string doc;
  std::int64_t serial = 0;
};

bool create_dispatch_once(Workspace& w, CreateInput& in, std::string& error) {
  return dispatch(w, "create_object",
                  {{"type", "task"},
                   {"title", in.corpus.title()},
                   {"content", in.doc},
                   {"props", in.corpus.props("task")}},
                  &error);
}

void create_raw_once(Workspace& w, CreateInput& in) {
  // Random keys like the store's, so both sides insert all over the index.
  const std::string id = corvane::common::new_uuid_v4_text();
  sqlite3_stmt* s = w.stmt("SELECT 1 FROM types WHERE name = ?1");
  sqlite3_bind_text(s, 1, "task", -1, SQLITE_STATIC);
  drain(s);
  s = w.stmt(
      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, "
      "archived_at, trashed_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, NULL, NULL)");
  bind_text(s, 1, id);
  sqlite3_bind_text(s, 2, "task", -1, SQLITE_STATIC);
  bind_text(s, 3, in.corpus.title());
  bind_text(s, 4, in.doc);
  bind_text(s, 5, in.corpus.props("task"));
  sqlite3_bind_int64(s, 6, 1'800'000'000'000 + in.serial++);
  sqlite3_step(s);
  s = w.stmt(kGetSql);
  bind_text(s, 1, id);
  drain(s);
}

void BM_CreateObject_Dispatch(benchmark::State& state) {
  Workspace& w = workspace_of(state);
  CreateInput ours(6);
  CreateInput theirs(7);
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    create_raw_once(w, theirs);
    state.ResumeTiming();
    if (!create_dispatch_once(w, ours, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

void BM_CreateObject_Raw(benchmark::State& state) {
  Workspace& w = workspace_of(state);
  CreateInput ours(8);
  CreateInput theirs(9);
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    const bool ok = create_dispatch_once(w, ours, error);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError(error.c_str());
      break;
    }
    create_raw_once(w, theirs);
  }
}

// ------------------------------------------------------------------ query_objects

const std::string kQuerySql = fmt::format(
    "SELECT {} FROM objects o WHERE o.type = ?1 AND EXISTS (SELECT 1 FROM json_each(o.props, "
    "'$.tags') je WHERE je.value = ?2) AND o.archived_at IS NULL AND o.trashed_at IS NULL "
    "ORDER BY o.updated_at DESC LIMIT 500",
    corvane::objects::VISIBLE_OBJECT_COLUMNS);

// ------------------------------------------------------------------ listings
//
// Every listing and query shape the interface uses, each beside the same
// statement run raw.

struct Listing {
  const char* op;
  const char* command;
  json::Object args;
  std::string sql;
  std::vector<std::string> texts;     // bound first, as ?1, ?2, ...
  std::vector<std::int64_t> numbers;  // bound after the texts
  // Whether it answers a page rather than every matching row; the Text pairs
  // measure pages only, as a whole list runs to many megabytes of text.
  bool paged = true;
};

std::string visible_select(const char* rest) {
  return fmt::format("SELECT {} FROM objects {}", corvane::objects::VISIBLE_OBJECT_COLUMNS, rest);
}

std::vector<Listing>& listings() {
  static std::vector<Listing> all = [] {
    std::vector<Listing> l;
    l.push_back({"ListObjects", "list_objects", {{"limit", kPage}, {"offset", 0}},
                 visible_select("WHERE archived_at IS NULL AND trashed_at IS NULL ORDER BY "
                                "updated_at DESC LIMIT ?1 OFFSET ?2"),
                 {}, {kPage, 0}});
    l.push_back({"ListObjectsOffset", "list_objects", {{"limit", kPage}, {"offset", 5000}},
                 visible_select("WHERE archived_at IS NULL AND trashed_at IS NULL ORDER BY "
                                "updated_at DESC LIMIT ?1 OFFSET ?2"),
                 {}, {kPage, 5000}});
    l.push_back({"ListObjectsByType", "list_objects",
                 {{"type", "task"}, {"limit", kPage}, {"offset", 0}},
                 visible_select("WHERE type = ?1 AND archived_at IS NULL AND trashed_at IS NULL "
                                "ORDER BY updated_at DESC LIMIT ?2 OFFSET ?3"),
                 {"task"}, {kPage, 0}});
    l.push_back({"ListRootObjects", "list_root_objects", {},
                 visible_select("o WHERE o.type != 'space' AND o.archived_at IS NULL AND "
                                "o.trashed_at IS NULL AND NOT EXISTS (SELECT 1 FROM relations r "
                                "WHERE r.from_id = o.id AND r.kind = 'in') ORDER BY o.updated_at "
                                "DESC"),
                 {}, {}, false});
    l.push_back({"ListTrash", "list_trash", {},
                 fmt::format("SELECT {} FROM objects WHERE trashed_at IS NOT NULL ORDER BY "
                             "trashed_at DESC",
                             corvane::objects::OBJECT_COLUMNS),
                 {}, {}});
    l.push_back({"QueryObjectsByParent", "query_objects", {{"parentId", object_id(0)}},
                 visible_select("o JOIN relations r ON r.from_id = o.id AND r.kind = 'in' WHERE "
                                "r.to_id = ?1 AND o.archived_at IS NULL AND o.trashed_at IS NULL "
                                "ORDER BY o.updated_at DESC LIMIT 500"),
                 {object_id(0)}, {}});
    l.push_back({"QueryObjectsByTypeAndTag", "query_objects",
                 {{"type", "task"}, {"tag", "work"}, {"limit", kPage}}, kQuerySql,
                 {"task", "work"}, {}});
    l.push_back({"QueryObjectsByTagWithArchived", "query_objects",
                 {{"tag", "work"}, {"includeArchived", true}},
                 visible_select("o WHERE EXISTS (SELECT 1 FROM json_each(o.props, '$.tags') je "
                                "WHERE je.value = ?1) AND o.trashed_at IS NULL ORDER BY "
                                "o.updated_at DESC LIMIT 500"),
                 {"work"}, {}});
    l.push_back({"QueryObjectsAll", "query_objects", {},
                 visible_select("o WHERE o.archived_at IS NULL AND o.trashed_at IS NULL ORDER BY "
                                "o.updated_at DESC LIMIT 500"),
                 {}, {}});
    return l;
  }();
  return all;
}

sqlite3_stmt* bound_listing(Workspace& w, const Listing& l) {
  sqlite3_stmt* s = w.stmt(l.sql);
  int index = 1;
  for (const auto& t : l.texts) bind_text(s, index++, t);
  for (std::int64_t n : l.numbers) sqlite3_bind_int64(s, index++, n);
  return s;
}

// The answer as the page receives it: the command's value written out the way
// the shell writes it.
bool listing_text(Workspace& w, const Listing& l, std::string& text, std::string& error) {
  json::Value answer;
  if (!dispatch(w, l.command, l.args, &error, &answer)) return false;
  text = answer.is_text() ? answer.as_text().text : json::write(answer);
  return true;
}

// Writes the rows into `out` as the listing's JSON text by hand: a list of
// objects whose keys are the column names in order, texts quoted, integers as
// they are, NULL as null.
void write_rows(sqlite3_stmt* s, std::string& out) {
  out.clear();
  out.push_back('[');
  bool first = true;
  while (sqlite3_step(s) == SQLITE_ROW) {
    out.append(first ? "{" : ",{");
    first = false;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      if (c > 0) out.push_back(',');
      out.push_back('"');
      out.append(sqlite3_column_name(s, c));
      out.append("\":");
      switch (sqlite3_column_type(s, c)) {
        case SQLITE_INTEGER:
          fmt::format_to(std::back_inserter(out), "{}", sqlite3_column_int64(s, c));
          break;
        case SQLITE_NULL:
          out.append("null");
          break;
        default:
          json::append_quoted(
              out, std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(s, c))));
          break;
      }
    }
    out.push_back('}');
  }
  out.push_back(']');
}

void run_listing_dispatch(benchmark::State& state, const Listing& l) {
  Workspace& w = workspace_of(state);
  std::string error;
  for (auto _ : state) {
    if (!dispatch(w, l.command, l.args, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

void run_listing_raw(benchmark::State& state, const Listing& l) {
  Workspace& w = workspace_of(state);
  int rows = 0;
  for (auto _ : state) {
    rows = drain(bound_listing(w, l));
  }
  state.counters["rows"] = rows;
}

void run_listing_text_dispatch(benchmark::State& state, const Listing& l) {
  Workspace& w = workspace_of(state);
  std::string error;
  std::string text;
  for (auto _ : state) {
    if (!listing_text(w, l, text, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

void run_listing_text_raw(benchmark::State& state, const Listing& l) {
  Workspace& w = workspace_of(state);
  std::string text;
  for (auto _ : state) {
    write_rows(bound_listing(w, l), text);
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

// The median of `samples`.
double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

// Both sides of a pair in one benchmark: each iteration runs the command and
// the statement once each, in turns of order, and times each by itself, so
// both meet the same moment of a shared machine. The "ratio" counter is the
// median of the iterations' ratios (printed as a "paired ratio" line at the
// end); "ours_us" and "raw_us" are the medians of each side. The time shown
// is that of the two together.
template <class Ours, class Raw>
void run_paired(benchmark::State& state, Ours ours, Raw raw, std::string& error) {
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto& side, double& seconds) {
    const auto started = Clock::now();
    const bool ok = side();
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return ok;
  };
  std::vector<double> ours_s;
  std::vector<double> raw_s;
  std::vector<double> ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double a = 0;
    double b = 0;
    const bool ok = ours_first ? timed(ours, a) && timed(raw, b) : timed(raw, b) && timed(ours, a);
    if (!ok) {
      state.SkipWithError(error.c_str());
      break;
    }
    ours_first = !ours_first;
    state.SetIterationTime(a + b);
    ours_s.push_back(a);
    raw_s.push_back(b);
    ratios.push_back(a / b);
  }
  constexpr double kMicrosPerSecond = 1e6;
  state.counters["ratio"] = median(ratios);
  state.counters["ours_us"] = median(ours_s) * kMicrosPerSecond;
  state.counters["raw_us"] = median(raw_s) * kMicrosPerSecond;
}

void run_listing_paired(benchmark::State& state, const Listing& l) {
  Workspace& w = workspace_of(state);
  std::string error;
  run_paired(
      state, [&] { return dispatch(w, l.command, l.args, &error); },
      [&] {
        drain(bound_listing(w, l));
        return true;
      },
      error);
}

void run_listing_text_paired(benchmark::State& state, const Listing& l) {
  Workspace& w = workspace_of(state);
  std::string error;
  std::string ours;
  std::string by_hand;
  run_paired(
      state,
      [&] {
        const bool ok = listing_text(w, l, ours, error);
        benchmark::DoNotOptimize(ours);
        return ok;
      },
      [&] {
        write_rows(bound_listing(w, l), by_hand);
        benchmark::DoNotOptimize(by_hand);
        return true;
      },
      error);
}

// Both sides of a Text pair must give the page the same bytes.
bool texts_agree(Workspace& w) {
  for (const auto& l : listings()) {
    if (!l.paged) continue;
    std::string ours;
    std::string error;
    if (!listing_text(w, l, ours, error)) {
      std::fprintf(stderr, "%s failed: %s\n", l.command, error.c_str());
      return false;
    }
    std::string by_hand;
    write_rows(bound_listing(w, l), by_hand);
    if (ours != by_hand) {
      std::fprintf(stderr, "%s at %d objects: the answer text differs from the rows' text\n",
                   l.op, w.count);
      return false;
    }
  }
  return true;
}

// The plan SQLite makes for each listing, printed once per workspace size so
// that a full sort ("USE TEMP B-TREE FOR ORDER BY") shows.
void print_plans(Workspace& w) {
  for (const auto& l : listings()) {
    std::printf("plan of %s at %d objects:\n", l.op, w.count);
    sqlite3_stmt* s = nullptr;
    const std::string sql = "EXPLAIN QUERY PLAN " + l.sql;
    if (sqlite3_prepare_v2(w.raw, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      std::printf("  (prepare failed: %s)\n", sqlite3_errmsg(w.raw));
      continue;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
    }
    sqlite3_finalize(s);
  }
}

// Each command runs right beside its baseline, one workspace size at a time,
// so that drift of a shared machine touches both alike.
const char* const kWriteOps[] = {"GetObject", "UpdateObject", "CreateObject"};

void register_pairs() {
  struct Pair {
    const char* op;
    void (*dispatch)(benchmark::State&);
    void (*raw)(benchmark::State&);
  };
  const Pair pairs[] = {
      {"GetObject", BM_GetObject_Dispatch, BM_GetObject_Raw},
      {"UpdateObject", BM_UpdateObject_Dispatch, BM_UpdateObject_Raw},
      {"CreateObject", BM_CreateObject_Dispatch, BM_CreateObject_Raw},
  };
  for (int n : kSizes) {
    for (const auto& p : pairs) {
      benchmark::RegisterBenchmark(fmt::format("BM_{}_Dispatch", p.op).c_str(), p.dispatch)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(fmt::format("BM_{}_Raw", p.op).c_str(), p.raw)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
    }
    for (const auto& l : listings()) {
      benchmark::RegisterBenchmark(fmt::format("BM_{}_Dispatch", l.op).c_str(),
                                   [&l](benchmark::State& st) { run_listing_dispatch(st, l); })
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(fmt::format("BM_{}_Raw", l.op).c_str(),
                                   [&l](benchmark::State& st) { run_listing_raw(st, l); })
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
      if (!l.paged) continue;
      benchmark::RegisterBenchmark(fmt::format("BM_{}_Paired", l.op).c_str(),
                                   [&l](benchmark::State& st) { run_listing_paired(st, l); })
          ->Arg(n)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(fmt::format("BM_{}Text_Paired", l.op).c_str(),
                                   [&l](benchmark::State& st) { run_listing_text_paired(st, l); })
          ->Arg(n)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(fmt::format("BM_{}Text_Dispatch", l.op).c_str(),
                                   [&l](benchmark::State& st) { run_listing_text_dispatch(st, l); })
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(fmt::format("BM_{}Text_Raw", l.op).c_str(),
                                   [&l](benchmark::State& st) { run_listing_text_raw(st, l); })
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir =
      (std::filesystem::temp_directory_path() / "corvane-object-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("object_store_bench: mkdtemp");
    return 1;
  }
  for (int n : kSizes) {
    Workspace w;
    w.count = n;
    w.path = (std::filesystem::path(dir) / fmt::format("corvane-{}.db", n)).string();
    const auto started = std::chrono::steady_clock::now();
    if (!generate(w.path, n)) {
      std::fprintf(stderr, "object_store_bench: generating %d objects failed\n", n);
      std::filesystem::remove_all(dir);
      return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("generated %d objects in %.1f s (%.1f MiB)\n", n, seconds,
                static_cast<double>(std::filesystem::file_size(w.path)) / (1024.0 * 1024.0));
    if (!w.open()) {
      std::fprintf(stderr, "object_store_bench: opening %s failed\n", w.path.c_str());
      std::filesystem::remove_all(dir);
      return 1;
    }
    print_plans(w);
    if (!texts_agree(w)) {
      std::filesystem::remove_all(dir);
      return 1;
    }
    workspaces().push_back(std::move(w));
  }

  register_pairs();
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> ops(std::begin(kWriteOps), std::end(kWriteOps));
  for (const auto& l : listings()) ops.emplace_back(l.op);
  for (const auto& l : listings()) {
    if (l.paged) ops.push_back(fmt::format("{}Text", l.op));
  }
  for (const auto& op : ops) {
    for (int n : kSizes) {
      pairs.emplace_back(fmt::format("BM_{}_Dispatch/{}", op, n),
                         fmt::format("BM_{}_Raw/{}", op, n));
    }
  }
  const int status = corvane::bench::run_with_ratios(argc, argv, pairs);

  for (auto& w : workspaces()) {
    for (auto& [sql, s] : w.statements) sqlite3_finalize(s);
    sqlite3_close(w.raw);
    w.handle.reset();
  }
  std::filesystem::remove_all(dir);
  return status;
}
