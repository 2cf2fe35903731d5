// The MCP server program seen from its client, over its standard streams.
//
// Reads: `get_note` of one note with 2 KB of content, 2,000 calls, against a
// raw prepared SELECT of the same row on a connection of the bench's own. Each
// iteration of the paired benchmark makes one call of each, so both sides see
// the same machine load; its "ratio" is median call / median SELECT (goal 6
// or less). A ping paired the same way shows the floor: what the pipes and
// the line handling cost before any tool runs.
//
// Writes: `create_note` through the server while the application's write
// poller runs on its own connection in this process (a pass every 400 ms), 50
// calls, against the same write queued in-process by the server's queueing
// code. Goals: median 300 ms or less, slowest 700 ms or less.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/setup.h"
#include "app/states.h"
#include "bench_paths.h"
#include "common/json.h"
#include "common/uuid.h"
#include "db/database.h"
#include "mcp/poller.h"
#include "mcp_server/write_client.h"
#include "objects/store.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace json = corvane::json;
namespace sqlite = corvane::sqlite;
using Clock = std::chrono::steady_clock;

constexpr int kReads = 2000;
constexpr int kWrites = 50;
constexpr std::size_t kNoteBytes = 2048;
constexpr std::chrono::seconds kFirstHeartbeatWait{10};
constexpr std::chrono::milliseconds kLook{20};
constexpr double kMicrosPerSecond = 1e6;
constexpr double kMillisPerSecond = 1e3;
constexpr std::uint32_t kPauseSeed = 20261214;
// /proc/{pid}/stat, counted from the state field (3): utime is 14, stime 15.
constexpr int kStatFirstField = 3;
constexpr int kStatUserTimeField = 14;
constexpr int kStatSystemTimeField = 15;

// A running server process and the two pipes to it.
class ServerPipe {
 public:
  ServerPipe(const ServerPipe&) = delete;
  ServerPipe& operator=(const ServerPipe&) = delete;
  ServerPipe() = default;

  bool start(const std::string& program, const fs::path& database) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::string db_variable = "CORVANE_DB_PATH=" + database.string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    char* envp[] = {db_variable.data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    return spawned == 0;
  }

  ~ServerPipe() {
    if (in_ >= 0) {
      ::close(in_);  // end of input ends the server
    }
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
      ::close(out_);
    }
  }

  // Writes one message line and reads the next line the server writes.
  std::optional<std::string> exchange(const std::string& message) {
    if (!send(message)) {
      return std::nullopt;
    }
    return read_line();
  }

  pid_t pid() const { return pid_; }

  bool send(const std::string& message) { return write_all(message + "\n"); }

  // One plain exchange: `line` (ending in its line feed) in one write, then
  // blocking reads until the answer's line is whole. The answer stays valid
  // until the next exchange.
  const std::string* exchange_line(std::string_view line) {
    if (!write_all(line)) {
      return nullptr;
    }
    auto answer = read_line();
    if (!answer) {
      return nullptr;
    }
    last_ = std::move(*answer);
    return &last_;
  }

 private:
  bool write_all(std::string_view line) {
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
      if (n <= 0) {
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::optional<std::string> read_line() {
    constexpr std::size_t kChunk = 65536;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[kChunk];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) {
        return std::nullopt;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::string last_;
};

struct Shared {
  fs::path folder;
  fs::path file;
  std::string note_id;
  std::unique_ptr<ServerPipe> server;
  int next_request_id = 1;
  std::unique_ptr<corvane::app::AppHandle> host;  // the application's poller
};

Shared& shared() {
  static Shared s;
  return s;
}

// The tool's text and whether it is an error, or none when the answer is not
// a tool result.
struct ToolAnswer {
  std::string text;
  bool is_error = true;
};

std::optional<ToolAnswer> call_tool(const std::string& name, const json::Value& arguments) {
  Shared& s = shared();
  const json::Value request(json::Object{
      {"jsonrpc", "2.0"},
      {"id", s.next_request_id++},
      {"method", "tools/call"},
      {"params", json::Object{{"name", name}, {"arguments", arguments}}},
  });
  auto line = s.server->exchange(json::write(request));
  if (!line) {
    return std::nullopt;
  }
  auto answer = json::parse(*line);
  const json::Value* result = answer ? answer->find("result") : nullptr;
  const json::Value* content = result ? result->find("content") : nullptr;
  const json::Value* is_error = result ? result->find("isError") : nullptr;
  if (content == nullptr || !content->is_array() || content->as_array().empty() || is_error == nullptr ||
      !is_error->is_bool()) {
    return std::nullopt;
  }
  const json::Value* text = content->as_array().front().find("text");
  if (text == nullptr || !text->is_string()) {
    return std::nullopt;
  }
  return ToolAnswer{text->as_string(), is_error->as_bool()};
}

// The CPU time the server process has used so far (user and system), from
// /proc; none when it cannot be read.
std::optional<double> server_cpu_seconds() {
  std::ifstream stat(fmt::format("/proc/{}/stat", shared().server->pid()));
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends with the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = kStatFirstField; i <= kStatSystemTimeField && fields >> field; ++i) {
    if (i >= kStatUserTimeField) {
      ticks += std::stod(field);
    }
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A client's request line for `method` with `params` (a JSON object's text),
// the id left as a placeholder, so that each call only puts its number in.
class RequestLine {
 public:
  RequestLine(std::string_view method, std::string_view params)
      : head_(fmt::format(R"({{"jsonrpc":"2.0","method":"{}","params":{},"id":)", method, params)) {}

  const std::string& with_id(int id) {
    line_.assign(head_);
    line_.append(std::to_string(id));
    line_.append("}\n");
    return line_;
  }

 private:
  std::string head_;
  std::string line_;
};

RequestLine& get_note_line() {
  static RequestLine line("tools/call",
                          json::write(json::Object{{"name", "get_note"},
                                                   {"arguments", json::Object{{"id", shared().note_id}}}}));
  return line;
}

// One get_note as a client that only needs the answer line: whether it
// carries the note without an error. The first call's answer is read whole
// in main(); here the client's own JSON reading would be part of the time.
bool get_note() {
  Shared& s = shared();
  const std::string* line = s.server->exchange_line(get_note_line().with_id(s.next_request_id++));
  return line != nullptr && line->find(R"("isError":false)") != std::string::npos &&
         line->find(s.note_id) != std::string::npos;
}

// One ping, the least the server answers: the round trip over the pipes and
// the line handling that every call pays.
bool ping() {
  static RequestLine request("ping", "{}");
  Shared& s = shared();
  const std::string* line = s.server->exchange_line(request.with_id(s.next_request_id++));
  return line != nullptr && line->find(R"("result":{})") != std::string::npos;
}

// The baseline: the row read through a statement prepared once, every column
// copied out as the server must before it writes them.
class RawSelect {
 public:
  explicit RawSelect(const fs::path& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db_,
                       "SELECT id, type, title, content, props, created_at, updated_at, archived_at, trashed_at "
                       "FROM objects WHERE id = ?1",
                       -1, &stmt_, nullptr);
  }
  ~RawSelect() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  RawSelect(const RawSelect&) = delete;
  RawSelect& operator=(const RawSelect&) = delete;

  // Reads the row; its total text length, 0 when it is missing.
  std::size_t read(const std::string& id) {
    sqlite3_bind_text(stmt_, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    std::size_t bytes = 0;
    if (sqlite3_step(stmt_) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt_); ++c) {
        const auto* text = sqlite3_column_text(stmt_, c);
        copy_.assign(text == nullptr ? "" : reinterpret_cast<const char*>(text));
        bytes += copy_.size();
      }
    }
    sqlite3_reset(stmt_);
    return bytes;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string copy_;
};

void BM_GetNote(benchmark::State& state) {
  for (auto _ : state) {
    if (!get_note()) {
      state.SkipWithError("get_note did not answer the note");
      return;
    }
  }
}

void BM_PreparedSelect(benchmark::State& state) {
  RawSelect select(shared().file);
  for (auto _ : state) {
    if (select.read(shared().note_id) < kNoteBytes) {
      state.SkipWithError("the row is missing");
      return;
    }
  }
}

// Each iteration makes one call and one SELECT, so both sides see the same
// machine load; the counters hold both medians and their ratio.
void against_select(benchmark::State& state, bool (*call)(), const char* failure) {
  RawSelect select(shared().file);
  std::vector<double> calls;
  std::vector<double> selects;
  const auto cpu_before = server_cpu_seconds();
  for (auto _ : state) {
    auto start = Clock::now();
    if (!call()) {
      state.SkipWithError(failure);
      return;
    }
    calls.push_back(seconds_since(start));
    start = Clock::now();
    benchmark::DoNotOptimize(select.read(shared().note_id));
    selects.push_back(seconds_since(start));
  }
  const double call_median = median(calls);
  const double select_median = median(selects);
  state.counters["call_median_us"] = call_median * kMicrosPerSecond;
  state.counters["select_median_us"] = select_median * kMicrosPerSecond;
  state.counters["ratio"] = select_median > 0 ? call_median / select_median : 0;
  // What of a call is the server's own work; the rest is the two trips
  // through the pipes and the waits to be scheduled.
  if (const auto cpu_after = server_cpu_seconds(); cpu_before && cpu_after) {
    state.counters["server_cpu_us"] = (*cpu_after - *cpu_before) / static_cast<double>(calls.size()) * kMicrosPerSecond;
  }
}

void BM_GetNoteAgainstSelect(benchmark::State& state) {
  against_select(state, &get_note, "get_note did not answer the note");
}

// The floor under any tool call: a ping over the same pipes.
void BM_PingAgainstSelect(benchmark::State& state) { against_select(state, &ping, "ping did not answer"); }

json::Value create_arguments(int n) {
  return json::Object{{"type", "note"}, {"title", fmt::format("Written by the bench {}", n)}};
}

// Each iteration: one create_note through the server, then the same write
// queued from this process with the server's queueing code. An agent's
// writes come at any moment of the poller's rhythm; back to back they would
// lock onto it (each queued just after a pass, so each waiting a whole
// cycle), hence an untimed pause of random length before each.
void BM_CreateNoteThroughServer(benchmark::State& state) {
  auto conn = sqlite::Connection::open(shared().file.string());
  if (!conn) {
    state.SkipWithError("no connection for the in-process writes");
    return;
  }
  std::vector<double> calls;
  std::vector<double> direct;
  std::mt19937 random(kPauseSeed);
  std::uniform_int_distribution<std::int64_t> pause(0, corvane::mcp::kPollInterval.count());
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    state.ResumeTiming();
    auto start = Clock::now();
    auto answer = call_tool("create_note", create_arguments(n++));
    if (!answer || answer->is_error || answer->text.find("\"historyId\"") == std::string::npos) {
      state.SkipWithError(answer ? answer->text.c_str() : "create_note gave no tool answer");
      return;
    }
    calls.push_back(seconds_since(start));
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    state.ResumeTiming();
    const std::string request =
        fmt::format(R"({{"action":"create","type":"note","title":"Queued by the bench {}","content":"{{}}","props":{{}}}})",
                    n);
    start = Clock::now();
    auto queued = corvane::mcp_server::queue_write(**conn, request);
    if (!queued || queued->response.find("\"historyId\"") == std::string::npos) {
      state.SkipWithError(queued ? queued->response.c_str() : queued.error().c_str());
      return;
    }
    direct.push_back(seconds_since(start));
  }
  const double call_median = median(calls);
  state.counters["median_ms"] = call_median * kMillisPerSecond;
  state.counters["max_ms"] = *std::max_element(calls.begin(), calls.end()) * kMillisPerSecond;
  state.counters["in_process_median_ms"] = median(direct) * kMillisPerSecond;
  state.counters["ratio"] = median(direct) > 0 ? call_median / median(direct) : 0;
}

bool make_workspace(Shared& s) {
  auto conn = corvane::db::open_database(s.file.string());
  if (!conn) {
    std::fprintf(stderr, "mcp_server_bench: %s\n", conn.error().to_string().c_str());
    return false;
  }
  json::Array paragraphs;
  std::size_t bytes = 0;
  for (int i = 0; bytes < kNoteBytes; ++i) {
    std::string text = fmt::format("Paragraph {} of the benchmark note, with a few words to fill its line.", i);
    bytes += text.size();
    paragraphs.push_back(json::Object{{"type", "paragraph"},
                                      {"content", json::Array{json::Object{{"type", "text"}, {"text", text}}}}});
  }
  const std::string content = json::write(json::Object{{"type", "doc"}, {"content", paragraphs}});
  s.note_id = corvane::common::new_uuid_v4_text();
  auto note = corvane::objects::insert_object(**conn, s.note_id, "note", "The benchmark note", content,
                                              R"({"status":"open","tags":["bench"]})", std::nullopt);
  if (!note) {
    std::fprintf(stderr, "mcp_server_bench: %s\n", note.error().to_string().c_str());
    return false;
  }
  return true;
}

bool start_server(Shared& s) {
  s.server = std::make_unique<ServerPipe>();
  if (!s.server->start(CORVANE_MCP_BIN, s.file)) {
    return false;
  }
  const json::Value initialize(json::Object{
      {"jsonrpc", "2.0"},
      {"id", s.next_request_id++},
      {"method", "initialize"},
      {"params", json::Object{{"protocolVersion", "2025-11-25"},
                              {"capabilities", json::Object{}},
                              {"clientInfo", json::Object{{"name", "mcp_server_bench"}, {"version", "1"}}}}},
  });
  auto answer = s.server->exchange(json::write(initialize));
  if (!answer || answer->find("\"result\"") == std::string::npos) {
    return false;
  }
  if (!s.server->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})")) {
    return false;
  }
  // The first answer read whole: the note with all its content.
  auto note = call_tool("get_note", json::Object{{"id", s.note_id}});
  if (!note || note->is_error) {
    return false;
  }
  auto read = json::parse(note->text);
  const json::Value* object = read ? read->find("object") : nullptr;
  const json::Value* content = object ? object->find("content") : nullptr;
  return content != nullptr && content->is_string() && content->as_string().size() >= kNoteBytes;
}

// The application's side: the write poller on a connection of its own, as
// the shell starts it. Waits for its first heartbeat.
bool start_host(Shared& s) {
  s.host = std::make_unique<corvane::app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(s.folder));
  auto conn = corvane::db::open_database(s.file.string());
  if (!conn) {
    return false;
  }
  s.host->manage(std::make_shared<corvane::app::AppState>(std::move(*conn)));
  s.host->manage(std::make_shared<corvane::app::McpCleanupState>(corvane::common::new_uuid_v4_text()));
  if (!corvane::app::start_mcp_write_poller(*s.host)) {
    return false;
  }
  auto look = sqlite::Connection::open(s.file.string());
  const auto give_up = Clock::now() + kFirstHeartbeatWait;
  while (look && Clock::now() < give_up) {
    if (auto running = corvane::mcp_server::application_running(**look); running && *running) {
      return true;
    }
    std::this_thread::sleep_for(kLook);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Shared& s = shared();
  s.folder = corvane::bench::make_temp_folder("corvane-mcp-server-bench-XXXXXX");
  s.file = s.folder / "corvane.db";
  if (!make_workspace(s) || !start_server(s) || !start_host(s)) {
    std::fprintf(stderr, "mcp_server_bench: could not set up the workspace, the server or the poller\n");
    s.server.reset();
    s.host.reset();
    fs::remove_all(s.folder);
    return 1;
  }
  benchmark::RegisterBenchmark("BM_GetNote", BM_GetNote)->Iterations(kReads)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_PreparedSelect", BM_PreparedSelect)
      ->Iterations(kReads)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_GetNoteAgainstSelect", BM_GetNoteAgainstSelect)
      ->Iterations(kReads)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_PingAgainstSelect", BM_PingAgainstSelect)
      ->Iterations(kReads)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_CreateNoteThroughServer", BM_CreateNoteThroughServer)
      ->Iterations(kWrites)
      ->Unit(benchmark::kMillisecond);
  const int status = corvane::bench::run_with_ratios(
      argc, argv, {{"BM_GetNote/iterations:2000", "BM_PreparedSelect/iterations:2000"}});
  s.server.reset();
  s.host.reset();
  fs::remove_all(s.folder);
  return status;
}
