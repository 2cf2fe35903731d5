// The cleanup review list: `mcp_cleanup_list` through dispatch_command over 5
// pending requests of 20 notes each (4 KB of markdown, two levels under an
// allowed project), against the raw SQLite reads of the same rows and
// relations plus SHA-256 over the same version bytes, in the same process.
//
// Baseline, per list and in one read transaction: the pending ids and the session's favourite; per
// request its row and the JSON of its items; per item the object row, its
// containers, whether anything is in it, the allowed scope and the parent
// walk to the project, and the digest of the nine version pieces.
//
// The apply: `mcp_cleanup_apply` of the first request's 20 notes through
// dispatch_command, its dialog answered at once by scripted dialogs, against
// create_backup of the same file plus raw SQLite moving the 20 notes to the
// Trash and marking their revisions in one transaction. Between iterations,
// untimed, the notes come back and the request is pending again. The goal is
// a ratio of 1.3 or less. A second baseline adds the one step of the apply
// that writes beyond that transaction, the workspace epoch rotation (its own
// commits to the workspace and to the plugin store), to show its share.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/dialogs.h"
#include "app/dispatcher.h"
#include "app/states.h"
#include "bench_paths.h"
#include "common/json.h"
#include "common/sha256.h"
#include "common/sqlite.h"
#include "corpus.h"
#include "db/backup.h"
#include "db/database.h"
#include "extensions/plugin_store.h"
#include "mcp/cleanup_request.h"
#include "mcp/cleanup_tables.h"
#include "mcp/session.h"
#include "ratio_reporter.h"

namespace {

using namespace corvane;

constexpr int kRequests = 5;
constexpr int kItemsPerRequest = 20;
constexpr std::size_t kNoteBytes = 4096;
constexpr std::int64_t kBaseTime = 1'700'000'000'000;
// Far beyond any run of the benchmark: no request expires while it runs.
constexpr std::int64_t kFarFuture = 4'000'000'000'000;
constexpr const char* kSession = "bench-session";
constexpr const char* kProject = "project";
constexpr const char* kFolder = "folder";
// The session's favourite: a note outside the requests.
constexpr const char* kFavourite = "favourite";

void die(std::string_view what, const std::string& detail) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), detail.c_str());
  std::exit(1);
}

template <class T>
void check(const sqlite::Result<T>& r, std::string_view what) {
  if (!r) {
    die(what, r.error().to_string());
  }
}

std::string note_id(int i) { return fmt::format("note-{:03}", i); }

// The workspace file and the application over it, made once.
struct Workspace {
  Workspace() {
    const auto folder = bench::make_temp_folder("corvane-cleanup-bench-XXXXXX");
    path = (folder / "corvane.db").string();
    auto opened = db::open_database(path);
    check(opened, "opening the workspace");
    fill(**opened);
    handle = std::make_unique<app::AppHandle>(std::make_unique<bench::FixedHome>(folder), 1);
    handle->manage(std::make_shared<app::AppState>(std::move(*opened)));
    handle->manage(std::make_shared<app::McpCleanupState>(kSession));
    handle->manage<app::Dialogs>(dialogs);
    handle->manage(std::make_shared<app::PluginStore>(extensions::open_plugin_store_or_memory(folder / "plugins.db")));
    auto data_dir = app::resolve_app_data_dir(*handle);
    if (!data_dir) {
      die("the application-data folder", data_dir.error());
    }
    backups = *data_dir / "backups";
    auto raw_conn = sqlite::Connection::open(path);
    check(raw_conn, "opening the baseline connection");
    raw = std::move(*raw_conn);
    raw_store = extensions::open_plugin_store_or_memory(folder / "plugins.db");
  }

  static void fill(sqlite::Connection& conn) {
    check(mcp::ensure_cleanup_tables(conn), "creating the cleanup tables");
    check(conn.execute_batch("BEGIN"), "begin");
    auto insert = conn.prepare(
        "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, '{}', ?5, ?5)");
    check(insert, "preparing the insert");
    bench::Corpus corpus(1);
    auto object = [&](std::string_view id, std::string_view type, std::string content) {
      check(insert->bind({id, type, corpus.title(), std::move(content), kBaseTime}), "binding");
      check(insert->execute(), "inserting an object");
    };
    object(kProject, "project", "{}");
    object(kFolder, "note", "{}");
    object(kFavourite, "note", corpus.markdown(kNoteBytes));
    check(conn.execute("INSERT INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'in')", {kFolder, kProject}),
          "relating the folder");
    for (int i = 0; i < kRequests * kItemsPerRequest; ++i) {
      object(note_id(i), "note", corpus.markdown(kNoteBytes).substr(0, kNoteBytes));
      check(conn.execute("INSERT INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'in')",
                         {note_id(i), kFolder}),
            "relating a note");
    }
    insert = sqlite::Statement();
    check(conn.execute("INSERT INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES (?1, ?2)",
                       {kProject, kBaseTime}),
          "allowing the project");
    for (int r = 0; r < kRequests; ++r) {
      json::Array items;
      for (int i = r * kItemsPerRequest; i < (r + 1) * kItemsPerRequest; ++i) {
        auto version = mcp::object_snapshot_version(conn, note_id(i));
        check(version, "reading a version");
        items.push_back(json::Object{{"id", note_id(i)}, {"version", **version}, {"title", "As seen"}});
      }
      check(conn.execute("INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, "
                         "status, created_at, expires_at) VALUES (?1, ?2, 'agent', 'tidy', ?3, ?4, 'pending', ?5, ?6)",
                         {fmt::format("request-{}", r), kSession, kProject, json::write(json::Value(std::move(items))),
                          kBaseTime + r, kFarFuture}),
            "queueing a request");
    }
    check(mcp::upsert_cleanup_session(conn, kSession, std::string(kFavourite)), "writing the session row");
    check(conn.execute_batch("COMMIT"), "commit");
  }

  std::string path;
  std::filesystem::path backups;
  std::shared_ptr<app::ScriptedDialogs> dialogs = std::make_shared<app::ScriptedDialogs>();
  std::unique_ptr<app::AppHandle> handle;
  std::unique_ptr<sqlite::Connection> raw;
  std::unique_ptr<sqlite::Connection> raw_store;
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void BM_CleanupList(benchmark::State& state) {
  auto& w = workspace();
  json::Value answered;
  for (auto _ : state) {
    app::Request req;
    req.name = "mcp_cleanup_list";
    req.payload = json::Value(json::Object{});
    req.responder = std::make_shared<app::Responder>([&](app::Answer a) {
      if (!a) {
        die("mcp_cleanup_list", a.error());
      }
      answered = std::move(*a);
    });
    app::dispatch_command(*w.handle, std::move(req));
    benchmark::DoNotOptimize(answered);
  }
  if (!answered.is_array() || answered.as_array().size() != kRequests) {
    die("mcp_cleanup_list", "did not list the five requests");
  }
}

// Appends one version piece: "S{length}:{bytes}", or "N" for NULL.
void piece(std::string& out, sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
    out += 'N';
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int length = sqlite3_column_bytes(stmt, column);
  fmt::format_to(std::back_inserter(out), "S{}:", length);
  out.append(text, static_cast<std::size_t>(length));
}

struct Raw {
  explicit Raw(sqlite::Connection& conn) : conn(conn) {}
  sqlite3_stmt* prepare(std::string_view sql) {
    auto stmt = conn.prepare_cached(sql);
    check(stmt, "preparing a baseline statement");
    statements.push_back(std::move(*stmt));
    return statements.back().handle();
  }
  sqlite::Connection& conn;
  std::vector<sqlite::Statement> statements;
};

void bind_text(sqlite3_stmt* stmt, std::string_view text) {
  sqlite3_reset(stmt);
  if (sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) != SQLITE_OK) {
    die("baseline", fmt::format("binding: {}", sqlite3_sql(stmt)));
  }
}

std::string column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

void BM_RawReadsAndDigests(benchmark::State& state) {
  auto& w = workspace();
  Raw raw(*w.raw);
  sqlite3_stmt* ids = raw.prepare("SELECT id FROM mcp_cleanup_requests WHERE status = 'pending' ORDER BY created_at");
  sqlite3_stmt* favourite = raw.prepare("SELECT favourite_id FROM mcp_cleanup_session WHERE id = 1 AND session_id = ?1");
  sqlite3_stmt* request = raw.prepare(
      "SELECT session_id, client, reason, scope_id, items, status, expires_at, created_at FROM mcp_cleanup_requests "
      "WHERE id = ?1");
  sqlite3_stmt* object = raw.prepare(
      "SELECT id, type, title, content, props, updated_at, archived_at, trashed_at, created_at FROM objects "
      "WHERE id = ?1");
  sqlite3_stmt* containers = raw.prepare("SELECT to_id FROM relations WHERE from_id = ?1 AND kind = 'in'");
  sqlite3_stmt* children =
      raw.prepare("SELECT EXISTS(SELECT 1 FROM relations WHERE to_id = ?1 AND kind = 'in')");
  sqlite3_stmt* scope = raw.prepare("SELECT 1 FROM mcp_cleanup_scopes WHERE scope_id = ?1");
  std::size_t digests = 0;
  for (auto _ : state) {
    // One read transaction, as the command holds between its closures.
    check(w.raw->execute_batch("BEGIN"), "begin");
    std::vector<std::string> pending;
    sqlite3_reset(ids);
    while (sqlite3_step(ids) == SQLITE_ROW) {
      pending.push_back(column_text(ids, 0));
    }
    bind_text(favourite, kSession);
    benchmark::DoNotOptimize(sqlite3_step(favourite));
    for (const auto& id : pending) {
      bind_text(request, id);
      if (const int rc = sqlite3_step(request); rc != SQLITE_ROW) {
        die("baseline", fmt::format("request {} not read: {} {}", id, rc, sqlite3_errmsg(w.raw->handle())));
      }
      const std::string scope_id = column_text(request, 3);
      auto items = json::parse(column_text(request, 4));
      for (const auto& item : items->as_array()) {
        const std::string& item_id = item.find("id")->as_string();
        bind_text(object, item_id);
        if (sqlite3_step(object) != SQLITE_ROW) {
          die("baseline", "note vanished");
        }
        std::string pieces;
        for (int c = 0; c < 8; ++c) {
          piece(pieces, object, c);
        }
        bind_text(children, item_id);
        benchmark::DoNotOptimize(sqlite3_step(children));
        bind_text(scope, scope_id);
        benchmark::DoNotOptimize(sqlite3_step(scope));
        // The containers are the version's last piece; the walk follows the
        // parent up to the project.
        bind_text(containers, item_id);
        std::string parent;
        if (sqlite3_step(containers) == SQLITE_ROW) {
          parent = column_text(containers, 0);
        }
        fmt::format_to(std::back_inserter(pieces), "S{}:{}", parent.size(), parent);
        bind_text(containers, parent);
        benchmark::DoNotOptimize(sqlite3_step(containers));
        const std::string digest = common::sha256_hex(pieces);
        digests += digest.size();
      }
    }
    for (auto* stmt : {ids, favourite, request, object, containers, children, scope}) {
      sqlite3_reset(stmt);
    }
    check(w.raw->execute_batch("COMMIT"), "commit");
  }
  benchmark::DoNotOptimize(digests);
}

// The request the apply benchmarks move and put back.
constexpr const char* kAppliedRequest = "request-0";
constexpr const char* kConfirm = "Move 20 to Trash";

// Takes the first request's notes out of the Trash at their first time (the
// move gave them a new one, and the request's versions name the old) and
// makes the request pending again, with no undo or audit row left.
void put_back(sqlite::Connection& conn) {
  check(conn.execute_batch(fmt::format(
            "BEGIN; UPDATE objects SET trashed_at = NULL, updated_at = {} WHERE trashed_at IS NOT NULL; "
            "UPDATE mcp_cleanup_requests SET status = 'pending', decided_at = NULL, detail = NULL WHERE id = '{}'; "
            "DELETE FROM mcp_cleanup_undo; DELETE FROM mcp_cleanup_audit; COMMIT;",
            kBaseTime, kAppliedRequest)),
        "putting the notes back");
}

std::string apply_payload() {
  json::Array approved;
  for (int i = 0; i < kItemsPerRequest; ++i) {
    approved.push_back(json::Value(note_id(i)));
  }
  return json::write(
      json::Value(json::Object{{"requestId", kAppliedRequest}, {"approvedIds", json::Value(std::move(approved))}}));
}

void BM_CleanupApply(benchmark::State& state) {
  auto& w = workspace();
  const std::string payload_text = apply_payload();
  const auto payload = json::parse(payload_text);
  for (auto _ : state) {
    state.PauseTiming();
    if (auto queued = w.dialogs->queue({json::Value(kConfirm)}); !queued) {
      die("queueing the dialog answer", queued.error());
    }
    std::promise<app::Answer> answer;
    app::Request req;
    req.name = "mcp_cleanup_apply";
    req.payload = *payload;
    req.responder = std::make_shared<app::Responder>([&](app::Answer a) { answer.set_value(std::move(a)); });
    state.ResumeTiming();
    if (!app::dispatch_command(*w.handle, std::move(req))) {
      die("mcp_cleanup_apply", "not in the command table");
    }
    const app::Answer got = answer.get_future().get();
    state.PauseTiming();
    const json::Value* trashed = got ? got->find("trashed") : nullptr;
    if (trashed == nullptr || json::write(*trashed) != std::to_string(kItemsPerRequest)) {
      die("mcp_cleanup_apply", got ? json::write(*got) : got.error());
    }
    put_back(*w.raw);
    state.ResumeTiming();
  }
}

// Argument 1: the epoch rotation too, its workspace half inside the move's
// transaction and its store half after the commit, as the apply does it.
void BM_RawBackupAndMove(benchmark::State& state) {
  auto& w = workspace();
  const bool rotate = state.range(0) == 1;
  Raw raw(*w.raw);
  sqlite3_stmt* trash = raw.prepare("UPDATE objects SET trashed_at = ?2 WHERE id = ?1 AND trashed_at IS NULL");
  sqlite3_stmt* bump = raw.prepare(
      "INSERT INTO sync_state (key, value) VALUES ('local_rev', MAX(?1, COALESCE((SELECT CAST(value AS INTEGER) "
      "FROM sync_state WHERE key = 'local_rev'), 0) + 1)) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  sqlite3_stmt* mark = raw.prepare(
      "INSERT INTO sync_local_marks (object_id, rev) SELECT ?1, CAST(value AS INTEGER) FROM sync_state "
      "WHERE key = 'local_rev' ON CONFLICT(object_id) DO UPDATE SET rev = excluded.rev");
  const auto step = [&](sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      die("baseline", fmt::format("{}: {}", sqlite3_sql(stmt), sqlite3_errmsg(w.raw->handle())));
    }
    sqlite3_reset(stmt);
  };
  const std::uint64_t retention = db::read_backup_retention(*w.handle);
  for (auto _ : state) {
    auto backup = db::create_backup(*w.raw, w.backups, retention);
    if (!backup) {
      die("create_backup", backup.error());
    }
    check(w.raw->execute_batch("BEGIN IMMEDIATE"), "begin");
    const std::int64_t now = mcp::mcp_cleanup::now_ms();
    for (int i = 0; i < kItemsPerRequest; ++i) {
      const std::string id = note_id(i);
      bind_text(trash, id);
      sqlite3_bind_int64(trash, 2, now);
      step(trash);
      sqlite3_bind_int64(bump, 1, now);
      step(bump);
      bind_text(mark, id);
      step(mark);
    }
    std::string epoch;
    if (rotate) {
      auto fresh = extensions::write_new_workspace_epoch(*w.raw);
      if (!fresh) {
        die("rotating the epoch", fresh.error().to_string());
      }
      epoch = std::move(*fresh);
    }
    check(w.raw->execute_batch("COMMIT"), "commit");
    if (rotate) {
      check(extensions::write_store_epoch(*w.raw_store, epoch), "rotating the epoch");
    }
    state.PauseTiming();
    put_back(*w.raw);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_RawReadsAndDigests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CleanupList)->Unit(benchmark::kMicrosecond);
// The apply's work runs on the command pool, so its time is the wall clock's.
BENCHMARK(BM_RawBackupAndMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CleanupApply)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return corvane::bench::run_with_ratios(argc, argv, {{"BM_CleanupList", "BM_RawReadsAndDigests"}, {"BM_CleanupApply/real_time", "BM_RawBackupAndMove/0"},
                                                   {"BM_CleanupApply/real_time", "BM_RawBackupAndMove/1"}});
}
