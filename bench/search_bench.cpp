// Search on a generated 100,000-object workspace: `search_objects` and
// `search_objects_text` through dispatch_command, for a common and a rare
// word, each against the raw SQLite query that does the same work, measured
// in the same process.
//
// Baselines: the FTS5 statement stepped over every row for `search_objects`;
// for `search_objects_text`, the same scan written as one SQL statement
// (instr over lower() of title, content and visible props, newest first, with
// the limit) as the planner runs it, the same kept to the table's storage
// order, and the bare read of every live object in updated_at order.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/dispatcher.h"
#include "app/states.h"
#include "common/sqlite.h"
#include "common/uuid.h"
#include "db/database.h"
#include "objects/object.h"
#include "objects/search.h"
#include "ratio_reporter.h"
#include "bench_paths.h"

namespace {

using namespace corvane;

constexpr int kObjects = 100'000;
constexpr std::int64_t kBaseTime = 1'700'000'000'000;
// The two search words: "project" is among the most frequent words of the
// generated text, "zanzibar" is written into a handful of objects only.
constexpr const char* kCommonWord = "project";
constexpr const char* kRareWord = "zanzibar";
constexpr int kRareObjects = 12;

// Words by falling frequency (the generator draws them Zipf-like), so the
// first ones fill most of the text.
const std::vector<std::string_view> kWords = {
    "the", "and", "to", "of", "a", "in", "for", "is", "on", "that", "with", "we", "project",
    "this", "it", "be", "as", "are", "at", "will", "team", "by", "from", "meeting", "review",
    "plan", "next", "week", "notes", "update", "design", "customer", "release", "budget",
    "report", "draft", "status", "task", "issue", "follow", "up", "decision", "call", "data",
    "roadmap", "feature", "launch", "sprint", "goal", "risk", "owner", "deadline", "feedback",
    "research", "interview", "analysis", "summary", "proposal", "contract", "invoice", "hiring",
    "onboarding", "migration", "server", "database", "backup", "security", "access", "travel",
    "workshop", "agenda", "retro", "metrics", "quarter", "marketing", "sales", "support",
    "documentation", "prototype", "testing", "quality", "performance", "latency", "vendor",
    "partner", "legal", "finance", "forecast", "inventory", "shipping", "warehouse", "garden",
    "recipe", "kitchen", "reading", "book", "chapter", "exercise", "health", "doctor", "family",
    "birthday", "holiday", "weekend", "morning", "evening", "coffee", "lunch", "dinner", "idea",
    "question", "answer", "problem", "solution", "experiment", "result", "lesson", "learning",
    "python", "javascript", "rust", "compiler", "kernel", "network", "router", "firewall",
    "certificate", "renewal", "license", "subscription", "payment", "refund", "receipt",
    "mortgage", "insurance", "apartment", "moving", "furniture", "painting", "music", "guitar",
    "concert", "ticket", "flight", "hotel", "museum", "photography", "camera", "lens"};
// Words outside ASCII, written into a share of the notes and titles.
const std::vector<std::string_view> kAccented = {"café", "Über", "naïve", "résumé", "Zürich",
                                                 "Straße", "façade", "Ångström", "Σοφία", "jalapeño"};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::string_view word(bool accented) {
    if (accented && chance(0.04)) return kAccented[pick(kAccented.size())];
    // Zipf-like: the rank is drawn with density falling as 1/rank.
    const double u = unit();
    const auto n = static_cast<double>(kWords.size());
    const auto rank = static_cast<std::size_t>(std::pow(n + 1.0, u)) - 1;
    return kWords[std::min(rank, kWords.size() - 1)];
  }

  std::string title(bool accented) {
    std::string out;
    const int words = 2 + static_cast<int>(pick(5));
    for (int i = 0; i < words; ++i) {
      if (i > 0) out += ' ';
      std::string w(word(accented));
      if (i == 0 && !w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
      out += w;
    }
    return out;
  }

  // Markdown of 500 to 5,000 bytes: a heading, paragraphs, a bullet list and
  // now and then a wiki link, bold text or a task line.
  std::string content(const std::string& title, bool accented) {
    const std::size_t target = 500 + pick(4501);
    std::string out = "# " + title + "\n\n";
    while (out.size() < target) {
      const double kind = unit();
      if (kind < 0.2) {
        for (int i = 0, n = 2 + static_cast<int>(pick(4)); i < n; ++i) {
          out += chance(0.3) ? "- [ ] " : "- ";
          sentence(out, 4 + pick(8), accented);
          out += '\n';
        }
      } else {
        for (int i = 0, n = 2 + static_cast<int>(pick(5)); i < n; ++i) {
          sentence(out, 6 + pick(14), accented);
          out += ' ';
        }
      }
      out += "\n\n";
    }
    out.resize(target);
    return out;
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return unit() < p; }
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

 private:
  void sentence(std::string& out, std::size_t words, bool accented) {
    for (std::size_t i = 0; i < words; ++i) {
      if (i > 0) out += ' ';
      const double style = unit();
      if (style < 0.01) {
        out += "[[";
        out += title(false);
        out += "]]";
      } else if (style < 0.03) {
        out += "**";
        out += word(accented);
        out += "**";
      } else {
        out += word(accented);
      }
    }
    out += '.';
  }

  std::mt19937_64 rng_;
};

void check(const sqlite::Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "search bench: %s: %s\n", what, r.error().to_string().c_str());
    std::exit(1);
  }
}

// The workspace file, generated once per run in one transaction.
struct Corpus {
  std::filesystem::path dir;
  std::string path;

  Corpus() {
    dir = std::filesystem::temp_directory_path() / fmt::format("corvane-search-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    path = (dir / "corvane.db").string();
    auto opened = db::open_database(path);
    if (!opened) {
      std::fprintf(stderr, "search bench: open: %s\n", opened.error().to_string().c_str());
      std::exit(1);
    }
    sqlite::Connection& conn = **opened;
    const auto start = std::chrono::steady_clock::now();
    Generator gen(20260101);
    std::vector<int> rare;
    for (int i = 0; i < kRareObjects; ++i) rare.push_back(static_cast<int>(gen.pick(kObjects)));
    {
      auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
      check(tx.has_value() ? sqlite::Result<void>{} : std::unexpected(tx.error()), "begin");
      auto insert = conn.prepare(
          "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, "
          "archived_at, trashed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      check(insert.has_value() ? sqlite::Result<void>{} : std::unexpected(insert.error()),
            "prepare");
      for (int i = 0; i < kObjects; ++i) {
        const bool accented = gen.chance(0.15);
        std::string title = gen.title(accented);
        std::string body = gen.content(title, accented);
        if (std::find(rare.begin(), rare.end(), i) != rare.end()) {
          body.insert(body.size() / 2, fmt::format(" {} ", kRareWord));
        }
        const double kind = gen.unit();
        const char* type = kind < 0.7 ? "note" : kind < 0.9 ? "task" : "project";
        std::string props = "{}";
        if (type[0] == 't') {
          props = fmt::format(R"({{"status":"{}","priority":"{}"}})",
                              gen.chance(0.5) ? "todo" : "done", gen.chance(0.3) ? "high" : "low");
        }
        const std::int64_t created = kBaseTime + std::int64_t{i} * 60'000;
        const std::int64_t updated = created + static_cast<std::int64_t>(gen.pick(86'400'000));
        const double fate = gen.unit();
        const std::optional<std::int64_t> archived =
            fate < 0.01 ? std::optional<std::int64_t>(updated) : std::nullopt;
        const std::optional<std::int64_t> trashed =
            fate >= 0.01 && fate < 0.02 ? std::optional<std::int64_t>(updated) : std::nullopt;
        check(insert->bind({common::new_uuid_v4_text(), type, title, body, props, created, updated,
                            archived, trashed}),
              "bind");
        auto done = insert->execute();
        check(done.has_value() ? sqlite::Result<void>{} : std::unexpected(done.error()), "insert");
      }
      check(tx->commit(), "commit");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("generated %d objects in %.1f s (%.0f MB)\n", kObjects, seconds,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  }
  ~Corpus() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// The workspace as the program holds it (AppState behind a handle) plus a
// second raw connection to the same file for the baselines.
struct Fixture {
  Corpus corpus;
  std::unique_ptr<app::AppHandle> handle;
  sqlite3* raw = nullptr;

  Fixture() {
    handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(), 1);
    auto conn = db::open_database(corpus.path);
    if (!conn) std::exit(1);
    handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
    if (sqlite3_open_v2(corpus.path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      std::exit(1);
    }
  }
  ~Fixture() { sqlite3_close(raw); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Dispatches one command, waits for its answer (the text search answers from
// the command pool) and returns the number of objects it answered.
std::size_t dispatch(const char* name, const char* word) {
  app::Request req;
  req.name = name;
  req.payload = json::Value(json::Object{{"query", json::Value(word)}});
  auto answered = std::make_shared<std::promise<app::Answer>>();
  std::future<app::Answer> answer = answered->get_future();
  req.responder = std::make_shared<app::Responder>([answered](app::Answer a) { answered->set_value(std::move(a)); });
  app::dispatch_command(*fixture().handle, std::move(req));
  const app::Answer a = answer.get();
  if (!a) {
    std::fprintf(stderr, "search bench: %s: %s\n", name, a.error().c_str());
    std::exit(1);
  }
  if (a->is_text()) {
    // Written already: each object starts with its id key, which no string
    // inside can hold unescaped.
    const std::string_view text = a->as_text().text;
    std::size_t count = 0;
    for (auto at = text.find(R"({"id":)"); at != std::string_view::npos; at = text.find(R"({"id":)", at + 1)) ++count;
    return count;
  }
  // The shell writes the answer as text before it hands it to the page.
  benchmark::DoNotOptimize(json::write(*a));
  return a->as_array().size();
}

// Steps a raw statement over all its rows, touching every column's bytes.
std::size_t run_raw(const std::string& sql, const std::vector<std::string>& texts,
                    std::int64_t limit) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(fixture().raw, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "search bench: %s\n", sqlite3_errmsg(fixture().raw));
    std::exit(1);
  }
  int index = 1;
  for (const auto& t : texts) {
    sqlite3_bind_text(stmt, index++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  if (limit != 0) sqlite3_bind_int64(stmt, index, limit);
  std::size_t rows = 0;
  std::size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      sqlite3_column_text(stmt, c);
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
    }
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(stmt);
  return rows;
}

const std::string& text_scan_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL AND "
      "instr(lower(title || char(10) || content || char(10) || CASE WHEN json_valid(props) "
      "THEN json_remove(props, '$._projectCalendarEvents') ELSE props END), ?1) > 0 "
      "ORDER BY updated_at DESC LIMIT ?2",
      objects::VISIBLE_OBJECT_COLUMNS);
  return sql;
}

// The same scan kept to the table's storage order (as it ran before the
// database had an index of live objects by updated_at): one sequential pass,
// then a sort of the matches.
const std::string& text_scan_table_order_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM objects NOT INDEXED WHERE archived_at IS NULL AND trashed_at IS NULL AND "
      "instr(lower(title || char(10) || content || char(10) || CASE WHEN json_valid(props) "
      "THEN json_remove(props, '$._projectCalendarEvents') ELSE props END), ?1) > 0 "
      "ORDER BY updated_at DESC LIMIT ?2",
      objects::VISIBLE_OBJECT_COLUMNS);
  return sql;
}

const std::string& live_scan_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL "
      "ORDER BY updated_at DESC",
      objects::VISIBLE_OBJECT_COLUMNS);
  return sql;
}

void BM_SearchObjects(benchmark::State& state, const char* word) {
  std::size_t n = 0;
  for (auto _ : state) n = dispatch("search_objects", word);
  state.counters["objects"] = static_cast<double>(n);
}
void BM_RawFts(benchmark::State& state, const char* word) {
  const std::string expression = fmt::format("\"{}\"*", word);
  std::size_t n = 0;
  for (auto _ : state) n = run_raw(std::string(objects::FTS_SEARCH_SQL), {expression}, 100);
  state.counters["objects"] = static_cast<double>(n);
}
void BM_SearchObjectsText(benchmark::State& state, const char* word) {
  std::size_t n = 0;
  for (auto _ : state) n = dispatch("search_objects_text", word);
  state.counters["objects"] = static_cast<double>(n);
}
void BM_RawTextScan(benchmark::State& state, const char* word) {
  std::size_t n = 0;
  for (auto _ : state) n = run_raw(text_scan_sql(), {word}, 5000);
  state.counters["objects"] = static_cast<double>(n);
}
void BM_RawTextScanTableOrder(benchmark::State& state, const char* word) {
  std::size_t n = 0;
  for (auto _ : state) n = run_raw(text_scan_table_order_sql(), {word}, 5000);
  state.counters["objects"] = static_cast<double>(n);
}
void BM_RawLiveScan(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) n = run_raw(live_scan_sql(), {}, 0);
  state.counters["objects"] = static_cast<double>(n);
}

constexpr double kMinSeconds = 2.0;

BENCHMARK_CAPTURE(BM_SearchObjects, common, kCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawFts, common, kCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchObjects, rare, kRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawFts, rare, kRareWord)->Unit(benchmark::kMillisecond);
// The text search answers from the command pool: its time is the caller's wait.
BENCHMARK_CAPTURE(BM_SearchObjectsText, common, kCommonWord)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RawTextScan, common, kCommonWord)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds);
// The text search answers from the command pool: its time is the caller's wait.
BENCHMARK_CAPTURE(BM_SearchObjectsText, rare, kRareWord)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RawTextScan, rare, kRareWord)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds);
BENCHMARK_CAPTURE(BM_RawTextScanTableOrder, common, kCommonWord)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds);
BENCHMARK_CAPTURE(BM_RawTextScanTableOrder, rare, kRareWord)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds);
BENCHMARK(BM_RawLiveScan)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);

}  // namespace

int main(int argc, char** argv) {
  fixture();  // generate before any timing starts
  return corvane::bench::run_with_ratios(
      argc, argv,
      {{"BM_SearchObjects/common", "BM_RawFts/common"},
       {"BM_SearchObjects/rare", "BM_RawFts/rare"},
       {"BM_SearchObjectsText/common/min_time:2.000", "BM_RawTextScan/common/min_time:2.000"},
       {"BM_SearchObjectsText/rare/min_time:2.000", "BM_RawTextScan/rare/min_time:2.000"},
       {"BM_SearchObjectsText/common/min_time:2.000",
        "BM_RawTextScanTableOrder/common/min_time:2.000"},
       {"BM_SearchObjectsText/rare/min_time:2.000",
        "BM_RawTextScanTableOrder/rare/min_time:2.000"},
       {"BM_SearchObjectsText/common/min_time:2.000", "BM_RawLiveScan/min_time:2.000"},
       {"BM_SearchObjectsText/rare/min_time:2.000", "BM_RawLiveScan/min_time:2.000"}});
}
