// Markdown ⇄ document conversion speed on a generated 1 MB note, against a
// plain copy of the same bytes measured in the same process.
//
// Prints Google Benchmark's table, each benchmark's MB/s, and the ratio of each
// conversion's time to the copy's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "import_export/doc_to_markdown.h"
#include "import_export/markdown_to_doc.h"
#include "ratio_reporter.h"

namespace {

using namespace corvane;
using namespace corvane::import_export;

constexpr std::size_t kNoteBytes = 1 << 20;

// A long note made of the lines people write: headings, paragraphs, bullet and
// task lists, quotes, code fences and blank lines, cycled until 1 MB.
const std::string& note() {
  static const std::string text = [] {
    static const char* const kSection[] = {
        "## Meeting notes for the week",
        "",
        "Attendees: **Ana**, Bruno and Chen; the agenda is in the [sheet](https://sheets.example/q2).",
        "We agreed to freeze the scope on Friday and to move the retro to Thursdays.",
        "* Budget review",
        "* Hiring plan",
        "    - Two backend roles",
        "- [ ] Send the revised budget",
        "- [x] Book the room",
        "",
        "> Ship small, ship often.",
        "```python",
        "def pick(books):",
        "    return sorted(books, key=lambda b: b.year)[0]",
        "```",
        "1. numbered lines stay paragraphs",
        "---",
        "Ünïcödé text with ✓ marks and a trailing space ",
    };
    std::string out;
    while (out.size() < kNoteBytes) {
      for (const char* line : kSection) {
        out += line;
        out += '\n';
      }
    }
    out.resize(kNoteBytes);
    return out;
  }();
  return text;
}

void BM_PlainCopy(benchmark::State& state) {
  const std::string& src = note();
  for (auto _ : state) {
    std::string copy(src);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_MarkdownToDocument(benchmark::State& state) {
  const std::string& src = note();
  for (auto _ : state) {
    json::Value doc = markdown_to_document(src);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_DocumentToMarkdown(benchmark::State& state) {
  const std::string& src = note();
  const json::Value doc = markdown_to_document(src);
  for (auto _ : state) {
    std::string md = document_to_markdown(doc).value_or("");
    benchmark::DoNotOptimize(md.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_RoundTrip(benchmark::State& state) {
  const std::string& src = note();
  for (auto _ : state) {
    std::string md = document_to_markdown(markdown_to_document(src)).value_or("");
    benchmark::DoNotOptimize(md.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// One time unit for all: the ratio reporter divides the times as reported.
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkdownToDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentToMarkdown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond);

// Adds MB/s lines to the shared ratio reporter.
class ThroughputReporter : public corvane::bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds_per_iteration_[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    RatioReporter::ReportRuns(runs);
  }

  void print_throughput(double megabytes) const {
    for (const auto& [name, seconds] : seconds_per_iteration_) {
      std::printf("%s: %.1f MB/s\n", name.c_str(), megabytes / seconds);
    }
  }

 private:
  std::map<std::string, double> seconds_per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  ThroughputReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_throughput(static_cast<double>(note().size()) / 1e6);
  reporter.print_ratios({{"BM_RoundTrip", "BM_PlainCopy"},
                         {"BM_MarkdownToDocument", "BM_PlainCopy"},
                         {"BM_DocumentToMarkdown", "BM_PlainCopy"}});
  benchmark::Shutdown();
  return 0;
}
