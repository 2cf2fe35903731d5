// 25 MCP update requests applied by two queue passes (20, then 5) against the
// same 25 edits made with the object store's update_object in two
// transactions (20 + 5), each side on its own copy of one generated workspace
// of 10,000 objects.
//
// The queue side pays for what the pass adds to the edit itself: the idle
// check and the expiry statements, reading each request's JSON, the gates,
// one savepoint per request, the undo row, the write event and the answer.
// Queueing the requests is the MCP server's work and is not timed on either
// side. Both sides run with the file's own durability settings and again
// with synchronous = OFF, where the ratio shows the layers alone. The goal is
// a ratio of 1.5 or less.
//
// Prints Google Benchmark's table, then the ratio of each queue case to its
// baseline.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_paths.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/sqlite.h"
#include "corpus.h"
#include "db/database.h"
#include "mcp/write_queue.h"
#include "objects/edit.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
namespace json = corvane::json;
namespace sqlite = corvane::sqlite;
using corvane::bench::Corpus;

constexpr int kObjects = 10'000;
constexpr int kEdits = 25;
constexpr int kFirstPass = 20;  // a pass applies at most 20 requests
constexpr int kIterations = 40;
constexpr int kContents = 64;
constexpr std::int64_t kLiveForMs = 3'600'000;

struct Shared {
  fs::path folder;
  fs::path file;                  // the generated workspace both sides copy
  std::vector<std::string> notes;  // live notes, in a fixed order
  std::vector<std::string> contents;
};

Shared& shared() {
  static Shared s;
  return s;
}

// Edit `n` of a side's run: the same note, title, content and props on both.
struct Edit {
  std::string id;
  std::string title;
  std::string content;
  std::string props;
};

Edit edit_number(std::size_t n) {
  const Shared& s = shared();
  return {s.notes[n % s.notes.size()], fmt::format("Edited title {}", n), s.contents[n % s.contents.size()],
          fmt::format(R"({{"tags":["mcp","round-{}"]}})", n % 7)};
}

// A side's own copy of the workspace.
std::unique_ptr<sqlite::Connection> open_copy(const std::string& name, bool synced) {
  const fs::path file = shared().folder / (name + (synced ? "-synced.db" : "-nosync.db"));
  fs::remove(file);
  fs::copy_file(shared().file, file);
  auto conn = corvane::db::open_database(file.string());
  if (!conn) {
    std::fprintf(stderr, "mcp_queue_bench: %s\n", conn.error().to_string().c_str());
    std::exit(1);
  }
  if (!synced && !(*conn)->execute_batch("PRAGMA synchronous = OFF")) {
    std::exit(1);
  }
  return std::move(*conn);
}

std::int64_t updated_at(sqlite::Connection& conn, const std::string& id) {
  auto r = conn.query_row("SELECT updated_at FROM objects WHERE id = ?1", {id},
                          [](const sqlite::Row& row) { return row.get_int(0); });
  return r.value_or(0);
}

void BM_QueuePasses(benchmark::State& state) {
  auto conn = open_copy("queue", state.range(0) == 1);
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The server's part: 25 requests, each prepared against the note's
    // current version.
    for (int k = 0; k < kEdits; ++k, ++next) {
      const Edit e = edit_number(next);
      const std::string request =
          fmt::format(R"({{"action":"update","id":"{}","expectedUpdatedAt":{},"title":{},"content":{},"props":{}}})",
                      e.id, updated_at(*conn, e.id), json::quote(e.title), json::quote(e.content), e.props);
      if (!conn->execute("INSERT INTO mcp_write_requests (id, expires_at, durable, request) VALUES (?1, ?2, 0, ?3)",
                         {fmt::format("r{}", next), corvane::common::now_ms() + kLiveForMs, request})) {
        state.SkipWithError("queueing failed");
        return;
      }
    }
    state.ResumeTiming();
    auto first = corvane::mcp::process_mcp_write_queue(*conn, corvane::common::now_ms());
    auto second = corvane::mcp::process_mcp_write_queue(*conn, corvane::common::now_ms());
    state.PauseTiming();
    if (!first || !second || first->size() != kFirstPass || second->size() != kEdits - kFirstPass) {
      state.SkipWithError("a pass did not apply its requests");
      return;
    }
    // The page takes the events; answered rows would leave with their
    // retention window.
    if (!conn->execute_batch("DELETE FROM mcp_write_events; DELETE FROM mcp_write_requests;")) {
      state.SkipWithError("clearing the queue failed");
      return;
    }
    state.ResumeTiming();
  }
}

void BM_UpdateObject(benchmark::State& state) {
  auto conn = open_copy("store", state.range(0) == 1);
  std::size_t next = 0;
  std::vector<std::int64_t> versions(kEdits);
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < kEdits; ++k) {
      versions[k] = updated_at(*conn, edit_number(next + k).id);
    }
    state.ResumeTiming();
    for (int batch_start : {0, kFirstPass}) {
      const int batch_end = batch_start == 0 ? kFirstPass : kEdits;
      if (!conn->execute_batch("BEGIN IMMEDIATE")) {
        state.SkipWithError("BEGIN failed");
        return;
      }
      for (int k = batch_start; k < batch_end; ++k) {
        const Edit e = edit_number(next + k);
        corvane::objects::ObjectEdit edit;
        edit.title = e.title;
        edit.content = e.content;
        edit.props = e.props;
        edit.expected_updated_at = versions[k];
        edit.writer = "mcp";
        if (!corvane::objects::update_object(*conn, e.id, edit)) {
          state.SkipWithError("update_object failed");
          return;
        }
      }
      if (!conn->execute_batch("COMMIT")) {
        state.SkipWithError("COMMIT failed");
        return;
      }
    }
    next += kEdits;
  }
}

bool read_notes(Shared& s) {
  auto conn = corvane::db::open_database(s.file.string());
  if (!conn) {
    return false;
  }
  auto ids = (*conn)->query_map(
      "SELECT id FROM objects WHERE type = 'note' AND trashed_at IS NULL AND archived_at IS NULL ORDER BY id", {},
      [](const sqlite::Row& row) { return row.get_text(0); });
  if (!ids || ids->empty()) {
    return false;
  }
  s.notes = std::move(*ids);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Shared& s = shared();
  s.folder = corvane::bench::make_temp_folder("corvane-mcp-bench-XXXXXX");
  s.file = s.folder / "corpus.db";
  if (!corvane::bench::generate(s.file.string(), kObjects)) {
    fs::remove_all(s.folder);
    return 1;
  }
  if (!read_notes(s)) {
    std::fprintf(stderr, "mcp_queue_bench: no notes in the corpus\n");
    fs::remove_all(s.folder);
    return 1;
  }
  Corpus corpus(kObjects);
  for (int i = 0; i < kContents; ++i) {
    s.contents.push_back(corpus.markdown(corpus.content_size()));
  }
  std::printf("%zu notes; each iteration applies %d edits (%d + %d)\n", s.notes.size(), kEdits, kFirstPass,
              kEdits - kFirstPass);

  for (int synced : {1, 0}) {
    benchmark::RegisterBenchmark("BM_QueuePasses", BM_QueuePasses)
        ->Arg(synced)
        ->Iterations(kIterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UpdateObject", BM_UpdateObject)
        ->Arg(synced)
        ->Iterations(kIterations)
        ->Unit(benchmark::kMillisecond);
  }
  const int status = corvane::bench::run_with_ratios(
      argc, argv,
      {{"BM_QueuePasses/1/iterations:40", "BM_UpdateObject/1/iterations:40"},
       {"BM_QueuePasses/0/iterations:40", "BM_UpdateObject/0/iterations:40"}});
  fs::remove_all(s.folder);
  return status;
}
