// A console reporter that remembers each benchmark's time per iteration, so a
// benchmark program can print its ratios to a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps each benchmark's time. With repetitions, the median of the
  // repetitions is kept (aggregates arrive after their repetitions), so that
  // `--benchmark_repetitions=N` (with `--benchmark_enable_random_interleaving`
  // on a busy machine) gives ratios of medians.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Times come in each benchmark's own unit; keep seconds so that
      // benchmarks with different units compare.
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 &&
          !medians_.contains(run.run_name.str())) {
        times_[run.benchmark_name()] = seconds;
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = seconds;
        medians_.insert(run.run_name.str());
      }
      if (auto ratio = run.counters.find("ratio");
          ratio != run.counters.end() && run.run_type == Run::RT_Iteration) {
        paired_[run.run_name.str()] = ratio->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "paired ratio {name}: X" for each benchmark that measured both
  // sides of a pair itself and left their ratio in its "ratio" counter.
  void print_paired_ratios() const {
    for (const auto& [name, ratio] : paired_) {
      std::printf("paired ratio %s: %.2f\n", name.c_str(), ratio);
    }
  }

  // Prints "difference {name} - {baseline}: X ms" for each pair whose times
  // are known.
  void print_differences(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    constexpr double kMsPerSecond = 1000.0;
    for (const auto& [name, baseline] : pairs) {
      auto a = times_.find(name);
      auto b = times_.find(baseline);
      if (a == times_.end() || b == times_.end()) continue;
      std::printf("difference %s - %s: %.3f ms\n", name.c_str(), baseline.c_str(),
                  (a->second - b->second) * kMsPerSecond);
    }
  }

  // Prints "ratio {name} / {baseline}: X" for each pair whose times are known.
  void print_ratios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    for (const auto& [name, baseline] : pairs) {
      auto a = times_.find(name);
      auto b = times_.find(baseline);
      if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
      std::printf("ratio %s / %s: %.2f\n", name.c_str(), baseline.c_str(), a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;  // benchmarks whose time is a median
  std::map<std::string, double> paired_;
};

// Runs the registered benchmarks with a RatioReporter and prints the ratios,
// the paired ratios, then the differences of `differences`.
inline int run_with_ratios(int argc, char** argv,
                           const std::vector<std::pair<std::string, std::string>>& pairs,
                           const std::vector<std::pair<std::string, std::string>>& differences =
                               {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios(pairs);
  reporter.print_paired_ratios();
  reporter.print_differences(differences);
  benchmark::Shutdown();
  return 0;
}

}  // namespace corvane::bench
