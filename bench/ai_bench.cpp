// The direct API turn's two costs against the bare work underneath them.
//
// Context: build_workspace_context on a generated workspace of 100,000
// objects (open the file, the reading rule, 120 entries) against raw SQLite
// opening the same file and selecting the same 120 newest live rows. Goal: a
// ratio of 1.5 or less.
//
// Turn: run_api_turn (key lookup in the in-memory store, the context, the
// request, TLS to a loopback server that answers at once, reading the answer)
// against a bare libcurl POST of the same body to the same server, with the
// same TLS trust (the test CA besides the system's certificates). Goal: a
// ratio of 1.3 or less. The turn runs on a workspace of 100 objects, so that
// the ratio shows the turn's own machinery; the context's cost on a large
// workspace is the first pair.
//
// Prints Google Benchmark's table, the ratios, and the turn's time beyond the
// bare POST (most of it the context's fresh connection and schema load).
#include <curl/curl.h>
#include <httplib.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ai/api_keys.h"
#include "ai/api_turn.h"
#include "ai/harness.h"
#include "app/secret_store.h"
#include "bench_paths.h"
#include "config/outside_addresses.h"
#include "corpus.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
namespace ai = corvane::ai;
namespace app = corvane::app;
namespace config = corvane::config;

constexpr int kObjects = 100'000;
constexpr int kTurnObjects = 100;
const std::string kTlsDir = std::string(CORVANE_FIXTURES_DIR) + "/tls/";
constexpr std::string_view kModelAnswer =
    R"({"content":[{"type":"text","text":"{\"answer\":\"done\",\"proposals\":[]}"}]})";

struct Shared {
  fs::path home;
  fs::path file;
  fs::path turn_home;
  std::unique_ptr<app::AppHandle> handle;       // on the large workspace
  std::unique_ptr<app::AppHandle> turn_handle;  // on the small one
  std::unique_ptr<httplib::SSLServer> server;
  std::thread server_thread;
  int port = 0;
  std::string captured_body;  // the body of the turn's request, for the baseline
};

Shared& shared() {
  static Shared s;
  return s;
}

bool prepare() {
  auto& s = shared();
  s.home = corvane::bench::make_temp_folder("corvane-ai-bench-XXXXXX");
  fs::create_directories(s.home / "com.corvane.app");
  s.file = s.home / "com.corvane.app" / "corvane.db";
  if (!corvane::bench::generate(s.file.string(), kObjects)) {
    return false;
  }
  s.server = std::make_unique<httplib::SSLServer>((kTlsDir + "server.pem").c_str(),
                                                  (kTlsDir + "server-key.pem").c_str());
  s.server->set_tcp_nodelay(true);
  s.server->Post("/v1/messages", [](const httplib::Request& req, httplib::Response& res) {
    if (shared().captured_body.empty()) {
      shared().captured_body = req.body;
    }
    res.set_content(std::string(kModelAnswer), "application/json");
  });
  s.port = s.server->bind_to_any_port("127.0.0.1");
  s.server_thread = std::thread([] { shared().server->listen_after_bind(); });
  while (!s.server->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  s.turn_home = corvane::bench::make_temp_folder("corvane-ai-bench-turn-XXXXXX");
  fs::create_directories(s.turn_home / "com.corvane.app");
  if (!corvane::bench::generate((s.turn_home / "com.corvane.app" / "corvane.db").string(), kTurnObjects)) {
    return false;
  }
  s.handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(s.home));
  s.turn_handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(s.turn_home));
  auto store = std::make_shared<app::MemorySecretStore>();
  store->write(ai::ai_api_key_entry("claude"), std::string(40, 'k'), [](app::SecretResult<void>) {});
  s.turn_handle->manage<app::SecretStore>(store);
  auto addresses = std::make_shared<config::OutsideAddresses>();
  addresses->set(config::Outside::CaFile, kTlsDir + "ca.pem");
  addresses->set(config::Outside::HttpConnectTo, fmt::format("api.anthropic.com:443:127.0.0.1:{}", s.port));
  s.turn_handle->manage(addresses);
  return true;
}

void BM_Context(benchmark::State& state) {
  for (auto _ : state) {
    auto text = ai::build_workspace_context(*shared().handle);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(text->size());
  }
}
BENCHMARK(BM_Context)->Unit(benchmark::kMillisecond);

void BM_ContextRawSqlite(benchmark::State& state) {
  const std::string path = shared().file.string();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, type, title, content, props FROM objects WHERE archived_at IS NULL AND "
                       "trashed_at IS NULL ORDER BY updated_at DESC LIMIT 120",
                       -1, &stmt, nullptr);
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < 5; ++c) {
        std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        bytes += text.size();
      }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ContextRawSqlite)->Unit(benchmark::kMillisecond);

void BM_ApiTurn(benchmark::State& state) {
  for (auto _ : state) {
    std::promise<bool> done;
    ai::run_api_turn(*shared().turn_handle, ai::AiTurnRequest{"claude", {{"user", "hi"}}, "api"},
                     [&done](app::CommandResult<ai::AiTurnResult> r) { done.set_value(r.has_value()); });
    if (!done.get_future().get()) {
      state.SkipWithError("turn failed");
      return;
    }
  }
}
BENCHMARK(BM_ApiTurn)->Unit(benchmark::kMillisecond);

std::size_t discard(char*, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(size * count, ' ');
  return size * count;
}

void BM_ApiTurnBareCurl(benchmark::State& state) {
  const auto& s = shared();
  const std::string body = s.captured_body;
  const std::string pin = fmt::format("api.anthropic.com:443:127.0.0.1:{}", s.port);
  const std::string ca = kTlsDir + "ca.pem";
  for (auto _ : state) {
    CURL* c = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_slist* pins = curl_slist_append(nullptr, pin.c_str());
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, "https://api.anthropic.com/v1/messages");
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, pins);
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(pins);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(rc));
      return;
    }
  }
}
BENCHMARK(BM_ApiTurnBareCurl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!prepare()) {
    return 1;
  }
  const int status = corvane::bench::run_with_ratios(
      argc, argv, {{"BM_Context", "BM_ContextRawSqlite"}, {"BM_ApiTurn", "BM_ApiTurnBareCurl"}},
      {{"BM_ApiTurn", "BM_ApiTurnBareCurl"}});
  shared().server->stop();
  shared().server_thread.join();
  shared().handle.reset();
  shared().turn_handle.reset();
  std::error_code ignored;
  fs::remove_all(shared().home, ignored);
  fs::remove_all(shared().turn_home, ignored);
  return status;
}
