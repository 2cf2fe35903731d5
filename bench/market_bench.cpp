// A market download against libcurl alone.
//
// Market: market_fetch of a 10 MiB official release asset that the code
// host's web address redirects once to the release-asset host, with the
// digest recorded and the body encoded in Base64. Baseline: libcurl following
// the same redirect from the same loopback HTTPS server, trusting the same CA,
// into memory. Goal: a ratio of 1.3 or less.
//
// The CA and the server certificate for the market's host names are made with
// the openssl tool when the benchmark starts.
#include <curl/curl.h>
#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/states.h"
#include "bench_paths.h"
#include "common/http.h"
#include "extensions/market_fetch.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
namespace ext = corvane::extensions;

constexpr std::size_t kAssetBytes = std::size_t{10} * 1024 * 1024;
// The 10 MiB asset is 10,485,760 bytes and its Base64 form 13,981,016, so the raw and the encoded
// body both fit under this limit.
constexpr std::uint64_t kMaxBytes = 16 * corvane::common::kMiB;
const std::string kRelease = "https://github.com/corvane/plugin/releases/download/v1.0.0/plugin.zip";
const std::string kAsset = "https://objects.githubusercontent.com/release/1/plugin.zip";

// State that prepare() fills and that the server's handlers and both benchmarks then read. The
// asset is complete before the server thread starts and is not changed afterwards, so the handlers
// read it without a lock.
struct Shared {
  fs::path dir;
  std::string asset;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread server_thread;
  int port = 0;
  ext::MarketFetchSettings settings;
};

Shared& shared() {
  static Shared s;
  return s;
}

// Makes a self-signed CA, then a server key with its signing request, then the server certificate
// signed by that CA. The order matters, as the last command reads files written by the first two.
// Stops at the first command that fails.
bool make_certificates(const std::string& d) {
  constexpr std::string_view kKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The temporary stream closes at the end of this statement, so the file is on disk before
  // openssl reads it. The wildcard covers one label, which is enough for
  // objects.githubusercontent.com.
  std::ofstream(d + "/ext.cnf") << "subjectAltName=DNS:github.com,DNS:*.githubusercontent.com\n";
  const std::string lines[] = {
      fmt::format("openssl req -x509 {} -keyout {}/ca-key.pem -out {}/ca.pem -days 2 -subj /CN=bench-ca", kKey, d, d),
      fmt::format("openssl req {} -keyout {}/server-key.pem -out {}/server.csr -subj /CN=github.com", kKey, d, d),
      fmt::format("openssl x509 -req -in {0}/server.csr -CA {0}/ca.pem -CAkey {0}/ca-key.pem -CAcreateserial "
                  "-out {0}/server.pem -days 2 -extfile {0}/ext.cnf",
                  d),
  };
  for (const auto& line : lines) {
    if (std::system((line + " >/dev/null 2>&1").c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", line.c_str());
      return false;
    }
  }
  return true;
}

bool prepare() {
  auto& s = shared();
  s.dir = corvane::bench::make_temp_folder("corvane-market-bench-XXXXXX");
  const std::string d = s.dir.string();
  if (!make_certificates(d)) {
    return false;
  }
  // The fixed seed gives the same asset bytes on each run. The size is a multiple of 8, so the
  // loop below fills it with no tail left over.
  std::mt19937_64 random(1);
  s.asset.resize(kAssetBytes);
  for (std::size_t i = 0; i + sizeof(std::uint64_t) <= s.asset.size(); i += sizeof(std::uint64_t)) {
    const std::uint64_t v = random();
    std::memcpy(s.asset.data() + i, &v, sizeof v);
  }
  s.server = std::make_unique<httplib::SSLServer>((d + "/server.pem").c_str(), (d + "/server-key.pem").c_str());
  s.server->set_tcp_nodelay(true);
  // The redirect target is an absolute URL on another host with the default port 443, so the
  // client opens a second connection, and that host needs its own pin.
  s.server->Get("/corvane/plugin/releases/download/v1.0.0/plugin.zip",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect(kAsset, 302); });
  s.server->Get("/release/1/plugin.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(shared().asset, "application/octet-stream");
  });
  // Binding comes before the thread starts because the pins below need the port the system picked.
  s.port = s.server->bind_to_any_port("127.0.0.1");
  s.server_thread = std::thread([] { shared().server->listen_after_bind(); });
  // Waits until the server runs, so that neither the benchmarks nor the stop() in main can come
  // before it.
  while (!s.server->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  corvane::config::OutsideAddresses addresses;
  s.settings = {
      .hosts = ext::market_hosts(addresses),
      .extra_ca_file = d + "/ca.pem",
      .connect_to = {fmt::format("github.com:443:127.0.0.1:{}", s.port),
                     fmt::format("objects.githubusercontent.com:443:127.0.0.1:{}", s.port)},
  };
  return true;
}

void BM_MarketFetch(benchmark::State& state) {
  corvane::app::OfficialInstalls official;
  for (auto _ : state) {
    auto body = ext::market_fetch(shared().settings, official, kRelease, kMaxBytes);
    if (!body) {
      state.SkipWithError(body.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(body->data());
  }
  // All iterations fetch the same release into one `official`, so exactly one digest is expected
  // however many times the loop ran.
  if (official.sets.lock()->digests.size() != 1) {
    state.SkipWithError("the official download left no digest");
  }
}
BENCHMARK(BM_MarketFetch)->Unit(benchmark::kMillisecond);

// libcurl's write callback. Returning any other count than the bytes received would make libcurl
// abort the transfer.
std::size_t to_string(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_CurlAlone(benchmark::State& state) {
  const std::string ca = shared().dir.string() + "/ca.pem";
  curl_slist* pins = nullptr;
  for (const auto& pin : shared().settings.connect_to) {
    pins = curl_slist_append(pins, pin.c_str());
  }
  for (auto _ : state) {
    std::string body;
    // A new handle for each iteration leaves no connection to reuse, so each download pays for its
    // own connections and TLS handshakes.
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, kRelease.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, pins);
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &to_string);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // An HTTP error status still gives CURLE_OK here, so the size check is what catches an error
    // page.
    if (rc != CURLE_OK || body.size() != kAssetBytes) {
      state.SkipWithError(rc != CURLE_OK ? curl_easy_strerror(rc) : "short body");
      // Leaves the loop instead of returning, so that the pin list is still freed. The list has to
      // outlive each handle that uses it.
      break;
    }
    benchmark::DoNotOptimize(body.data());
  }
  curl_slist_free_all(pins);
}
BENCHMARK(BM_CurlAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!prepare()) {
    return 1;
  }
  const int status = corvane::bench::run_with_ratios(argc, argv, {{"BM_MarketFetch", "BM_CurlAlone"}});
  // stop() makes the listening call return, which lets join() finish. The join is required:
  // destroying a joinable std::thread at exit would terminate the process.
  shared().server->stop();
  shared().server_thread.join();
  // With an error code passed, a failed removal neither throws nor changes the exit status.
  std::error_code ignored;
  fs::remove_all(shared().dir, ignored);
  return status;
}
