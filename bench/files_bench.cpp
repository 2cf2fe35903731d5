// Linked files and the content index, each against the plain work it wraps,
// measured in the same process:
//   - read_dir_tree of 2,000 entries against a recursive readdir walk of the
//     same folders;
//   - read_file_preview of a 2 MiB text against reading those 2 MiB;
//   - a first query_content_index over 10,000 markdown notes of realistic
//     sizes against the outline reader alone over the same contents;
//   - the warm query against its answering SELECT run directly.
// Prints Google Benchmark's table and the ratio of each to its baseline.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "corpus.h"
#include "common/capped_read.h"
#include "common/sqlite.h"
#include "db/database.h"
#include "files/content_index.h"
#include "files/dir_tree.h"
#include "import_export/document_outline.h"
#include "ratio_reporter.h"
#include "bench_paths.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

// Runs four pairs of benchmarks, each setting a function of the program beside a plainer way to do
// the same work. The tree and preview pairs share one lazily built temporary workspace; the index
// pairs share one generated set of notes, loaded into in-memory databases. The first-query
// benchmark needs a new database per iteration, while the warm pair reuses one connection that has
// already answered a query. Where an answer has an unexpected size, the benchmark is marked as
// failed, so that a ratio never rests on less work.
constexpr int kTreeFolders = 40;
constexpr int kFilesPerFolder = 49;  // 40 folders + 40 * 49 files = 2,000 entries
constexpr std::size_t kPreviewBytes = 2097152;
constexpr int kNotes = 10000;
constexpr unsigned kCorpusSeed = 22;

// A temporary data home with one linked folder holding the tree and the
// preview file.
struct Workspace {
  Workspace() {
    root = corvane::bench::make_temp_folder("corvane-bench-XXXXXX");
    linked = root / "linked";
    for (int d = 0; d < kTreeFolders; ++d) {
      const fs::path dir = linked / "tree" / fmt::format("Folder {:02}", d);
      fs::create_directories(dir);
      // The temporary stream closes at the end of the statement, so the file is complete and no
      // descriptors pile up over the 1,960 files.
      for (int f = 0; f < kFilesPerFolder; ++f) std::ofstream(dir / fmt::format("note {:02}.md", f)) << "x";
    }
    std::ofstream(linked / "big.txt", std::ios::binary) << std::string(kPreviewBytes, 'a');
    fs::create_directories(root / app::kAppIdentifier);
    // Written before the handle is created, so the list of linked folders is in place whenever the
    // handle reads it.
    std::ofstream(root / app::kAppIdentifier / "linked-folders.txt") << linked.string();
    handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(root), 1);
  }
  ~Workspace() {
    // The error_code overload reports a failed removal through its argument instead of throwing
    // out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  fs::path linked;
  std::unique_ptr<app::AppHandle> handle;
};

// Built by the first benchmark that asks for it and destroyed at normal process exit, which
// removes the folder. The benchmarks call it before their loops, so building it is not timed.
Workspace& workspace() {
  static Workspace w;
  return w;
}

// Counts the entries below dir, folders included, 2,000 for the benchmark tree. The entry type
// comes from readdir itself, so no stat call is made. A folder that cannot be opened counts as
// empty.
std::size_t plain_walk(const std::string& dir) {
  std::size_t count = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    // Without this skip the walk would descend into the folder itself and its parent without end.
    if (name == "." || name == "..") continue;
    ++count;
    if (e->d_type == DT_DIR) count += plain_walk(dir + "/" + e->d_name);
  }
  ::closedir(d);
  return count;
}

void BM_PlainReaddirWalk(benchmark::State& state) {
  const std::string dir = (workspace().linked / "tree").string();
  for (auto _ : state) benchmark::DoNotOptimize(plain_walk(dir));
}

void BM_ReadDirTree(benchmark::State& state) {
  const std::string dir = (workspace().linked / "tree").string();
  for (auto _ : state) {
    auto tree = files::read_dir_tree(*workspace().handle, dir, std::nullopt);
    // A truncated tree would have visited fewer entries than the plain walk it is compared with.
    if (!tree || tree->truncated) state.SkipWithError("unexpected tree");
    benchmark::DoNotOptimize(tree);
  }
}

void BM_PlainRead2MiB(benchmark::State& state) {
  const fs::path file = workspace().linked / "big.txt";
  // The limit equals the size of big.txt, so the whole file is read, as in the preview benchmark.
  for (auto _ : state) benchmark::DoNotOptimize(common::read_file_prefix(file, kPreviewBytes));
}

void BM_ReadFilePreview2MiB(benchmark::State& state) {
  const std::string file = (workspace().linked / "big.txt").string();
  for (auto _ : state) {
    auto preview = files::read_file_preview(*workspace().handle, file, kPreviewBytes);
    if (!preview || preview->content.size() != kPreviewBytes) {
      // A preview of the wrong size reports its kind, a failed call its error text.
      state.SkipWithError(preview ? preview->kind.c_str() : preview.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(preview);
  }
}

// Notes of the shared workspace's sizes (0.5-5 KB of headings, task lists,
// quotes and paragraphs), each ending in lines with a wiki link, tags, tasks
// and a fenced block, so every kind of entry occurs.
const std::vector<std::string>& notes() {
  static const std::vector<std::string> all = [] {
    // The fixed seed gives the same notes on every run, so results can be compared between runs.
    bench::Corpus corpus(kCorpusSeed);
    std::vector<std::string> out;
    out.reserve(kNotes);
    for (int i = 0; i < kNotes; ++i) {
      // Note i = 9 ends with a link to "Note 10" and the tag #team/2. The unticked box inside the
      // fence is there to exercise the reader's handling of code blocks.
      out.push_back(corpus.markdown(corpus.content_size()) +
                    fmt::format("Some words about the project and [[Note {0}|the next one]].\n"
                                "- [ ] follow up with #team/{1}\n- [x] done item\n```\n- [ ] in code\n```\n"
                                "A closing line #end\n",
                                i + 1, i % 7));
    }
    return out;
  }();
  return all;
}

// Returns a new in-memory database holding all the notes, or null if it cannot be opened. The id
// doubles as the title through ?1, and updated_at is the note's number, so sorting by it has no
// ties: n09999 comes first.
std::unique_ptr<sqlite::Connection> notes_db() {
  auto conn = db::open_database(":memory:");
  if (!conn) return nullptr;
  // One transaction for all the inserts; otherwise each of the 10,000 would commit on its own.
  auto tx = sqlite::Transaction::begin(**conn);
  for (int i = 0; i < kNotes; ++i) {
    (void)(*conn)->execute(
        "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
        "VALUES (?1, 'note', ?1, ?2, '{}', 1, ?3)",
        {fmt::format("n{:05}", i), notes()[static_cast<std::size_t>(i)], static_cast<std::int64_t>(i)});
  }
  (void)tx->commit();
  return std::move(*conn);
}

void BM_OutlineReaderAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t items = 0;
    for (const auto& n : notes()) items += import_export::document_outline(n).size();
    benchmark::DoNotOptimize(items);
  }
}

void BM_FirstContentIndexQuery(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // A new database each time, because a second query on the same connection would be a warm one.
    // Filling and closing it happen while the clock is paused.
    auto conn = notes_db();
    state.ResumeTiming();
    auto rows = files::query_content_index(*conn, {});
    if (!rows || rows->size() != files::kIndexDefaultLimit) state.SkipWithError("unexpected answer");
    state.PauseTiming();
    conn.reset();
    state.ResumeTiming();
  }
}

// A null in ?1 to ?5 switches that filter off: object id, JSON array of ids, kind, folded value,
// checked. ?6 and ?7 are limit and offset. Entries of trashed objects are left out, and the order
// is newest object first, then position within it.
constexpr const char* kAnswerSelect =
    "SELECT e.object_id, e.kind, e.value, e.level, e.checked, e.line\n"
    "             FROM content_index_entries e JOIN objects o ON o.id = e.object_id WHERE "
    "o.trashed_at IS NULL AND (?1 IS NULL OR o.id = ?1)\n"
    "        AND (?2 IS NULL OR o.id IN (SELECT value FROM json_each(?2)))"
    "\n             AND (?3 IS NULL OR e.kind = ?3) AND (?4 IS NULL OR e.folded_value = ?4)\n"
    "             AND (?5 IS NULL OR e.checked = ?5)\n"
    "             ORDER BY o.updated_at DESC, e.object_id, e.position LIMIT ?6 OFFSET ?7";

// The connection shared by both warm benchmarks. One unfiltered query runs while it is set up, so
// neither of them pays for the first query.
sqlite::Connection& warm_db() {
  static std::unique_ptr<sqlite::Connection> conn = [] {
    auto c = notes_db();
    (void)files::query_content_index(*c, {});
    return c;
  }();
  return *conn;
}

void BM_WarmSelectDirect(benchmark::State& state) {
  sqlite::Connection& conn = warm_db();
  for (auto _ : state) {
    // Taken from the connection's statement cache, so the baseline does not compile the SQL anew
    // in each iteration.
    auto stmt = conn.prepare_cached(kAnswerSelect);
    (void)stmt->bind({nullptr, nullptr, "task", nullptr, std::int64_t{0}, std::int64_t{500}, std::int64_t{0}});
    std::size_t rows = 0;
    while (*stmt->step()) {
      const sqlite::Row row = stmt->row();
      benchmark::DoNotOptimize(row.get_text(0));
      benchmark::DoNotOptimize(row.get_text(2));
      ++rows;
    }
    benchmark::DoNotOptimize(rows);
  }
}

void BM_WarmContentIndexQuery(benchmark::State& state) {
  sqlite::Connection& conn = warm_db();
  // These filters must stay equal to the values bound in BM_WarmSelectDirect (kind "task", checked
  // 0, 500 rows from offset 0), or the two would answer different questions.
  files::ContentIndexQuery query;
  query.kind = "task";
  query.checked = false;
  for (auto _ : state) {
    auto rows = files::query_content_index(conn, query);
    if (!rows || rows->size() != files::kIndexDefaultLimit) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(rows);
  }
}

BENCHMARK(BM_PlainReaddirWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDirTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRead2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadFilePreview2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutlineReaderAlone)->Unit(benchmark::kMillisecond);
// The fixed count bounds the untimed refilling of the database, and it adds "/iterations:5" to the
// name that main has to use.
BENCHMARK(BM_FirstContentIndexQuery)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WarmSelectDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarmContentIndexQuery)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return corvane::bench::run_with_ratios(argc, argv,
                                         {{"BM_ReadDirTree", "BM_PlainReaddirWalk"},
                                          {"BM_ReadFilePreview2MiB", "BM_PlainRead2MiB"},
                                          {"BM_FirstContentIndexQuery/iterations:5", "BM_OutlineReaderAlone"},
                                          {"BM_WarmContentIndexQuery", "BM_WarmSelectDirect"}});
}
