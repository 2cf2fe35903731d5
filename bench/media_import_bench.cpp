// The URL image import against libcurl alone fetching the same file from the
// same loopback HTTPS server with the same options (pinned address, CA, user
// agent, time limit, a body appended in the write callback).
//
// Large: a 20 MiB PNG. Goal: a ratio of 1.3 or less (the import's extra work
// is writing the file and its ownership record).
// Small: a 10 KB PNG. Goal: a ratio of 2 or less (the registry read, the
// lookup thread and the store are the difference).
//
// BM_StoreSmall times store_media_file alone on the small file: its share of
// the small import. The server's certificate comes from a CA made with
// openssl at start-up.
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "../tests/common/loopback_tls_server.h"
#include "app/states.h"
#include "bare_curl.h"
#include "bench_paths.h"
#include "db/database.h"
#include "files/media_files.h"
#include "files/media_import.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
namespace app = corvane::app;
namespace media_import = corvane::files::media_import;

// 20 * 1024 * 1024 bytes. This is both the size of the large picture and the cap in append_capped,
// so raising one raises the other.
constexpr std::size_t kLarge = 20'971'520;
constexpr std::size_t kSmall = 10'000;
// The same name is in the certificate, the URLs and the curl pin. The manifest in prepare spells
// it out again as a literal, so both must change together.
constexpr std::string_view kHost = "img.example.com";
constexpr std::string_view kPlugin = "com.bench.pics";

struct Shared {
  fs::path home;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  media_import::ImportNetwork network;
  std::unique_ptr<corvane::testing::LoopbackTlsServer> server;
};

// Built on the first call and alive until the process exits, which is why main empties it by hand
// before deleting the folder.
Shared& shared() {
  static Shared s;
  return s;
}

// Only the eight signature bytes are real PNG; the rest is filler, so the result can't be decoded
// as a picture. For 10,000 bytes that is 8 plus 9,992 times 'x'. A size below 8 would cut the
// signature itself.
std::string png_of_size(std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(size, 'x');
  return bytes;
}

bool run_quietly(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }

// Makes a self-signed CA, then a server key with a signing request, then a certificate signed by
// that CA. Each step reads files the one before wrote, and && stops at the first that fails.
bool make_certificates(const fs::path& dir) {
  const std::string d = dir.string();
  // -nodes leaves the private keys unencrypted, so openssl does not stop to ask for a passphrase.
  constexpr std::string_view kKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // the last openssl command reads it.
  std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:" << kHost << "\n";
  return run_quietly(fmt::format("openssl req -x509 {} -keyout {}/ca-key.pem -out {}/ca.pem -days 2 -subj /CN=bench-ca",
                                 kKey, d, d)) &&
         run_quietly(fmt::format("openssl req {} -keyout {}/key.pem -out {}/server.csr -subj /CN={}", kKey, d, d,
                                 kHost)) &&
         run_quietly(fmt::format("openssl x509 -req -in {0}/server.csr -CA {0}/ca.pem -CAkey {0}/ca-key.pem "
                                 "-CAcreateserial -out {0}/cert.pem -days 2 -extfile {0}/ext.cnf",
                                 d));
}

bool prepare() {
  auto& s = shared();
  s.home = corvane::bench::make_temp_folder("corvane-media-import-bench-XXXXXX");
  if (!make_certificates(s.home)) {
    return false;
  }
  const fs::path data = s.home / "com.corvane.app";
  fs::create_directories(data);
  auto conn = corvane::db::open_database((data / "corvane.db").string());
  if (!conn) {
    return false;
  }
  // The manifest grants the network and media.write permissions and lists the one host the
  // benchmark URLs use.
  auto added = (*conn)->execute(
      "INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest, verified, user_trusted, "
      "state, installed_at, updated_at) VALUES (?1, '1.0.0', 'package', '/p', "
      "'{\"permissions\":[\"network\",\"media.write\"],\"networkHosts\":[\"img.example.com\"]}', 1, 0, 'active', "
      "1, 1)",
      {kPlugin});
  if (!added) {
    return false;
  }
  // The connection moves into the state here, so conn must not be used below this line.
  s.state = std::make_shared<app::AppState>(std::move(*conn));
  s.handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(s.home));

  s.server = std::make_unique<corvane::testing::LoopbackTlsServer>((s.home / "cert.pem").string(),
                                                                   (s.home / "key.pem").string());
  // The handlers hold these bodies through shared pointers, so the bytes outlive prepare, and
  // copying a handler does not copy 20 MiB.
  const auto large = std::make_shared<std::string>(png_of_size(kLarge));
  const auto small = std::make_shared<std::string>(png_of_size(kSmall));
  s.server->http().Get("/large.png", [large](const httplib::Request&, httplib::Response& res) {
    res.set_content(*large, "image/png");
  });
  s.server->http().Get("/small.png", [small](const httplib::Request&, httplib::Response& res) {
    res.set_content(*small, "image/png");
  });
  if (!s.server->start()) {
    return false;
  }
  s.network = {
      .resolve = [](const std::string&) -> std::expected<std::vector<media_import::Address>, std::string> {
        return std::vector<media_import::Address>{boost::asio::ip::make_address("127.0.0.1")};
      },
      .admits = [](const media_import::Address& a) { return a.is_loopback(); },
      .ca_file = (s.home / "ca.pem").string(),
      .limit = media_import::kImportLimit,
  };
  return true;
}

std::string url(std::string_view name) { return shared().server->url(fmt::format("/{}", name), kHost); }

void import(benchmark::State& state, std::string_view name) {
  auto& s = shared();
  const std::string u = url(name);
  for (auto _ : state) {
    auto r = media_import::import_image_from_url(*s.handle, *s.state, kPlugin, u, s.network);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    // Deleting the file is kept off the clock and stops the folder from growing with each
    // iteration. The import's result is a path relative to the app's data folder.
    state.PauseTiming();
    std::error_code ignored;
    fs::remove(s.home / "com.corvane.app" / *r, ignored);
    state.ResumeTiming();
  }
}

// libcurl ends the transfer with a write error when the callback returns a count other than the
// one it was given. A body of exactly 20,971,520 bytes still passes; one byte more returns 0.
std::size_t append_capped(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  if (body->size() + size * count > kLarge) {
    return 0;
  }
  body->append(data, size * count);
  return size * count;
}

void bare_curl(benchmark::State& state, std::string_view name) {
  const std::string u = url(name);
  // The HOST:PORT:ADDRESS form of CURLOPT_RESOLVE. It applies only to this host and port, so the
  // port has to be the one the server listens on.
  const std::string pin = fmt::format("{}:{}:127.0.0.1", kHost, shared().server->port());
  const std::string ca = shared().network.ca_file;
  for (auto _ : state) {
    corvane::bench::BareCurl curl(u, ca);
    CURL* c = curl.get();
    // A new body for each iteration, so the cap counts one transfer and not the sum of them.
    std::string body;
    curl.pin(CURLOPT_RESOLVE, pin);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // The temporary string may die after this call because libcurl copies string options.
    curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(media_import::kUserAgent).c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 15'000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_capped);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    if (!curl.perform(state)) {
      return;
    }
    benchmark::DoNotOptimize(body.size());
  }
}

// The names of these four functions are repeated as strings in main, where they form the ratio
// pairs; rename both together.
void BM_ImportLarge(benchmark::State& state) { import(state, "large.png"); }
void BM_CurlLarge(benchmark::State& state) { bare_curl(state, "large.png"); }
void BM_ImportSmall(benchmark::State& state) { import(state, "small.png"); }
void BM_CurlSmall(benchmark::State& state) { bare_curl(state, "small.png"); }
// The store alone, for the share of the small import that is not network work.
void BM_StoreSmall(benchmark::State& state) {
  // Built once outside the loop, so making the bytes is not timed.
  const std::string bytes = png_of_size(kSmall);
  for (auto _ : state) {
    auto r = corvane::files::store_media_file(*shared().handle, *shared().state, kPlugin, bytes, "png");
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    state.PauseTiming();
    std::error_code ignored;
    fs::remove(shared().home / "com.corvane.app" / *r, ignored);
    state.ResumeTiming();
  }
}
// These macros register the functions before main starts. The bodies need what prepare sets up, so
// they may run only after it.
BENCHMARK(BM_StoreSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlSmall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Done before prepare starts the server, as libcurl's global set-up belongs ahead of other
  // threads and curl calls.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!prepare()) {
    return 1;
  }
  const int status = corvane::bench::run_with_ratios(
      argc, argv, {{"BM_ImportLarge", "BM_CurlLarge"}, {"BM_ImportSmall", "BM_CurlSmall"}},
      {{"BM_ImportSmall", "BM_CurlSmall"}});
  // The state holds the database connection, whose file lies in the home folder, so everything is
  // released before that folder is deleted.
  shared().server.reset();
  shared().handle.reset();
  shared().state.reset();
  // With an error code, a failed delete does not throw, and the benchmark's own status is still
  // returned.
  std::error_code ignored;
  fs::remove_all(shared().home, ignored);
  return status;
}
