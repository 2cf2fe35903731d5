// An AI turn through a command-line agent against the bare process work
// underneath it.
//
// Turn: run_ai_turn for "claude" and for "codex" with 16 messages of 4 KiB,
// the agent being a small native program that answers at once (lookup, the
// server check, the registration's remove and add runs, the schema and
// configuration files, the private folder, the turn run with its pipes and
// time limit, reading the answer). Baseline: the same three runs of the same
// program with the same arguments by posix_spawn and waitpid, output to
// /dev/null. Each iteration times one turn and then one baseline, so both
// meet the same moment of a shared machine; the "ratio" counter is the median
// of the iterations' ratios. Goal: 1.3 or less. The agent's private folder
// lies on a tmpfs, as $XDG_RUNTIME_DIR does on a desktop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/agent_lookup.h"
#include "ai/agent_turn.h"
#include "ai/harness.h"
#include "ai/mcp_registration.h"
#include "ai/turn_runner.h"
#include "bench_paths.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ai = corvane::ai;
namespace app = corvane::app;

constexpr int kMessages = 16;
constexpr std::size_t kMessageBytes = 4096;

class Paths : public app::PathService {
 public:
  explicit Paths(fs::path root) : root_(std::move(root)) {}
  std::optional<fs::path> data_home() const override { return root_ / "data"; }
  std::optional<fs::path> resource_dir() const override { return root_ / "res"; }

 private:
  fs::path root_;
};

struct Shared {
  fs::path root;
  fs::path run;  // XDG_RUNTIME_DIR
  std::map<std::string, std::string> env;
  std::unique_ptr<app::AppHandle> handle;
  std::vector<ai::AiChatMessage> messages;
};

Shared& shared() {
  static Shared s;
  return s;
}

void prepare() {
  auto& s = shared();
  s.root = corvane::bench::make_temp_folder("corvane-ai-turn-bench-XXXXXX");
  const fs::path bin = s.root / "home" / ".local" / "bin";
  fs::create_directories(bin);
  fs::create_directories(s.root / "res");
  // A desktop's $XDG_RUNTIME_DIR is a tmpfs (/run/user/UID); /dev/shm stands
  // in for it where there is one.
  std::string run = "/dev/shm/corvane-ai-turn-run-XXXXXX";
  s.run = ::mkdtemp(run.data()) != nullptr ? fs::path(run) : s.root / "run";
  fs::create_directories(s.run);
  std::ofstream(s.root / "res" / "corvane-mcp").put('\n');
  for (const char* name : {"claude", "codex"}) {
    fs::copy_file(CORVANE_FAKE_AGENT_BIN, bin / name);
  }
  s.env["HOME"] = (s.root / "home").string();
  s.env["XDG_RUNTIME_DIR"] = s.run.string();
  s.handle = std::make_unique<app::AppHandle>(std::make_unique<Paths>(s.root));
  s.handle->manage(std::make_shared<ai::AgentEnvironment>(ai::AgentEnvironment{[](const char* name) -> const char* {
    auto it = shared().env.find(name);
    return it == shared().env.end() ? nullptr : it->second.c_str();
  }}));
  for (int i = 0; i < kMessages; ++i) {
    s.messages.push_back({i % 2 == 0 ? "user" : "assistant", std::string(kMessageBytes, static_cast<char>('a' + i))});
  }
}

// The argv of the three runs of one turn, as the turn passes them.
std::vector<std::vector<std::string>> turn_runs(const std::string& provider) {
  const auto& s = shared();
  const fs::path agent = s.root / "home" / ".local" / "bin" / provider;
  const fs::path server = s.root / "res" / "corvane-mcp";
  const fs::path data = s.root / "data" / "com.corvane.app";
  const fs::path database = data / "corvane.db";
  const std::string prompt = ai::build_harness_prompt(provider, s.messages);
  std::vector<std::string> turn;
  if (provider == "claude") {
    turn = ai::claude_turn_args(prompt, corvane::json::write(ai::ai_response_schema(), {.sort_keys = true}),
                                data / ai::kMcpConfigFileName);
  } else {
    turn = ai::codex_turn_args(data / ai::kSchemaFileName, s.run / ai::kLastMessageFileName,
                               ai::codex_overrides(server, database), prompt);
  }
  std::vector<std::vector<std::string>> runs{ai::mcp_remove_args(provider),
                                             ai::mcp_add_args(provider, server.string(), database.string()), turn};
  for (auto& run : runs) {
    run.insert(run.begin(), agent.string());
  }
  return runs;
}

bool spawn_and_wait(std::vector<std::string>& argv_text, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (auto& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void paired_turn(benchmark::State& state, const std::string& provider) {
  using Clock = std::chrono::steady_clock;
  auto runs = turn_runs(provider);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<double> turns;
  std::vector<double> bares;
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::promise<corvane::app::CommandResult<ai::AiTurnResult>> done;
    ai::run_ai_turn(*shared().handle, ai::AiTurnRequest{provider, shared().messages, std::nullopt},
                    [&done](corvane::app::CommandResult<ai::AiTurnResult> r) { done.set_value(std::move(r)); });
    auto result = done.get_future().get();
    const auto t1 = Clock::now();
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    bool ok = true;
    for (auto& run : runs) {
      ok = spawn_and_wait(run, &actions) && ok;
    }
    const auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("a bare run failed");
      break;
    }
    const double turn = std::chrono::duration<double>(t1 - t0).count();
    const double bare = std::chrono::duration<double>(t2 - t1).count();
    turns.push_back(turn);
    bares.push_back(bare);
    ratios.push_back(turn / bare);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  constexpr double kMsPerSecond = 1000.0;
  state.counters["turn_ms"] = median(turns) * kMsPerSecond;
  state.counters["bare_ms"] = median(bares) * kMsPerSecond;
  state.counters["ratio"] = median(ratios);
}

void BM_ClaudeTurnVsBareSpawns(benchmark::State& state) { paired_turn(state, "claude"); }
BENCHMARK(BM_ClaudeTurnVsBareSpawns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodexTurnVsBareSpawns(benchmark::State& state) { paired_turn(state, "codex"); }
BENCHMARK(BM_CodexTurnVsBareSpawns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  prepare();
  const int status = corvane::bench::run_with_ratios(argc, argv, {});
  shared().handle.reset();
  std::error_code ignored;
  fs::remove_all(shared().root, ignored);
  fs::remove_all(shared().run, ignored);
  return status;
}
