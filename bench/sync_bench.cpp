// sync_export of the generated 100,000-object workspace through
// dispatch_command, against raw SQLite running the same list statements in the
// same process and copying every column into one buffer.
//
// Both sides read the same file through their own connection. The export's
// answer is measured up to the responder (the shell's hand-over of the text to
// the web view is not part of dispatch_command). A third benchmark times the
// export's body under the AppState lock alone: how long every other command
// waits while a sync plugin exports.
//
// Prints Google Benchmark's table, the size of the answer, then the ratio of
// the export to its raw baseline.
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/states.h"
#include "corpus.h"
#include "db/database.h"
#include "ratio_reporter.h"
#include "sync/snapshot.h"
#include "bench_paths.h"

namespace {

namespace app = corvane::app;
namespace json = corvane::json;

constexpr int kObjects = 100'000;

// The statements of the export's lists, as the export runs them; the outbox
// with the snapshot's limit bound to ?1.
const std::string_view kListSql[] = {
    corvane::sync::kObjectsForSyncSql,   corvane::sync::kRelationsForSyncSql,
    corvane::sync::kSyncTombstonesSql,   corvane::sync::kRelationTombstonesForSyncSql,
    corvane::sync::kPendingOutboxSql,
    "SELECT original_id, copy_id, fields FROM sync_conflicts ORDER BY copy_id",
};

struct Workspace {
  std::string path;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  sqlite3* raw = nullptr;
  std::array<sqlite3_stmt*, std::size(kListSql)> statements{};
  std::size_t answer_bytes = 0;

  bool open() {
    auto conn = corvane::db::open_database(path);
    if (!conn) return false;
    handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(), 1);
    state = std::make_shared<app::AppState>(std::move(*conn));
    handle->manage(state);
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      return false;
    }
    for (std::size_t i = 0; i < statements.size(); ++i) {
      if (sqlite3_prepare_v2(raw, kListSql[i].data(), static_cast<int>(kListSql[i].size()),
                             &statements[i], nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(raw));
        return false;
      }
      if (sqlite3_bind_parameter_count(statements[i]) == 1) {
        sqlite3_bind_int64(statements[i], 1, corvane::sync::kSnapshotOutboxLimit);
      }
    }
    return true;
  }

  void close() {
    for (auto* s : statements) sqlite3_finalize(s);
    sqlite3_close(raw);
    handle.reset();
    state.reset();
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void BM_SyncExport_Dispatch(benchmark::State& state) {
  Workspace& w = workspace();
  for (auto _ : state) {
    json::Value answer;
    bool failed = false;
    app::Request req;
    req.name = "sync_export";
    req.payload = json::Value(json::Object{});
    req.window = app::CallingWindow{"main"};
    req.responder = std::make_shared<app::Responder>([&](app::Answer a) {
      if (a) {
        answer = std::move(*a);
      } else {
        failed = true;
      }
    });
    app::dispatch_command(*w.handle, std::move(req));
    if (failed || !answer.is_text()) {
      state.SkipWithError("sync_export failed");
      break;
    }
    w.answer_bytes = answer.as_text().text.size();
    benchmark::DoNotOptimize(answer);
  }
}

// Every column of every row of the same statements, copied into one buffer.
void BM_SyncExport_Raw(benchmark::State& state) {
  Workspace& w = workspace();
  for (auto _ : state) {
    std::string buffer;
    for (sqlite3_stmt* s : w.statements) {
      sqlite3_reset(s);
      while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
          if (sqlite3_column_type(s, c) == SQLITE_INTEGER) {
            std::array<char, 24> digits;
            auto [end, ec] =
                std::to_chars(digits.data(), digits.data() + digits.size(), sqlite3_column_int64(s, c));
            buffer.append(digits.data(), end);
          } else {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            buffer.append(text == nullptr ? "" : text,
                          static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
          }
        }
      }
    }
    benchmark::DoNotOptimize(buffer);
  }
}

// The export's work under the lock, as sync_export runs it.
void BM_SyncExport_LockHeld(benchmark::State& state) {
  Workspace& w = workspace();
  for (auto _ : state) {
    auto conn = w.state->db.lock();
    auto text = corvane::sync::export_snapshot(**conn);
    if (!text) {
      state.SkipWithError("export failed");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "corvane-sync-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("sync_bench: mkdtemp");
    return 1;
  }
  Workspace& w = workspace();
  w.path = (std::filesystem::path(dir) / "corvane.db").string();
  const auto started = std::chrono::steady_clock::now();
  if (!corvane::bench::generate(w.path, kObjects) || !w.open()) {
    std::fprintf(stderr, "sync_bench: preparing %d objects failed\n", kObjects);
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::printf("generated %d objects in %.1f s (%.1f MiB)\n", kObjects,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              static_cast<double>(std::filesystem::file_size(w.path)) / (1024.0 * 1024.0));

  benchmark::RegisterBenchmark("BM_SyncExport_Dispatch", BM_SyncExport_Dispatch)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SyncExport_Raw", BM_SyncExport_Raw)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SyncExport_LockHeld", BM_SyncExport_LockHeld)
      ->Unit(benchmark::kMillisecond);
  const int status = corvane::bench::run_with_ratios(
      argc, argv,
      {{"BM_SyncExport_Dispatch", "BM_SyncExport_Raw"},
       {"BM_SyncExport_LockHeld", "BM_SyncExport_Raw"}});
  std::printf("answer: %.1f MiB; AppState is held for the whole of BM_SyncExport_LockHeld\n",
              static_cast<double>(w.answer_bytes) / (1024.0 * 1024.0));

  w.close();
  std::filesystem::remove_all(dir);
  return status;
}
