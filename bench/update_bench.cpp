// The whole update path against the bare download underneath it.
//
// Update: the manifest check, the download of a 64 MiB package streamed to
// the staging folder, its minisign signature check (prehashed), extracting the
// two programs and renaming them over a program folder, all from a loopback
// HTTPS server. Baseline: a bare libcurl GET of the same bytes from the same
// server into a file, flushed with fsync. Goal: a ratio of 2 or less.
//
// The key pair and the signature are made with the minisign tool when the
// benchmark starts; the package holds two programs of random bytes, stored.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "../tests/common/loopback_tls_server.h"
#include "app/update/install.h"
#include "app/update/updater.h"
#include "bare_curl.h"
#include "bench_paths.h"
#include "common/base64.h"
#include "config/outside_addresses.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
namespace update = corvane::app::update;

// Two programs of this size make the 64 MiB package. The size is a multiple of eight, which
// random_bytes relies on to fill the whole string.
constexpr std::size_t kProgramBytes = std::size_t{32} * 1024 * 1024;

// Filled once by prepare and then read by both benchmarks and by the server's handlers, so it has
// to outlive the running server.
struct Shared {
  fs::path dir;
  std::string package;
  std::unique_ptr<corvane::testing::LoopbackTlsServer> server;
  update::UpdaterSettings settings;
};

Shared& shared() {
  static Shared s;
  return s;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies one 64-bit number at a time. A length that is not a multiple of eight would keep up to
// seven zero bytes at its end. The generator is passed by reference, so the second program
// continues the sequence and differs from the first.
std::string random_bytes(std::mt19937_64& random) {
  std::string bytes(kProgramBytes, '\0');
  for (std::size_t i = 0; i + sizeof(std::uint64_t) <= bytes.size(); i += sizeof(std::uint64_t)) {
    const std::uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, sizeof v);
  }
  return bytes;
}

bool make_package(const fs::path& file) {
  std::mt19937_64 random(1);
  const std::string program = random_bytes(random);
  const std::string mcp = random_bytes(random);
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) {
    return false;
  }
  for (const auto& [name, data] : {std::pair{"corvane", &program}, std::pair{"corvane-mcp", &mcp}}) {
    // The last argument, 0, tells libzip not to take ownership of the buffer. It reads the data
    // only in zip_close, so both strings must live until then.
    zip_source_t* src = zip_source_buffer(z, data->data(), data->size(), 0);
    const zip_int64_t index = zip_file_add(z, name, src, ZIP_FL_ENC_RAW);
    // Random bytes do not compress, so storing them keeps the package near 64 MiB and leaves
    // decompression out of the measurement.
    if (index < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

// Each step feeds the next: the package must exist before it is signed, and the manifest needs
// both the signature and the server's URL. The routes are registered before the server starts.
bool prepare() {
  auto& s = shared();
  s.dir = corvane::bench::make_temp_folder("corvane-update-bench-XXXXXX");
  const fs::path package = s.dir / "package.zip";
  if (!make_package(package)) {
    return false;
  }
  const std::string keys = s.dir.string();
  // -W makes a key without a password, so neither command stops to ask for one. The && skips
  // signing when making the keys failed.
  if (std::system(fmt::format("minisign -G -W -p '{0}/k.pub' -s '{0}/k.key' >/dev/null 2>&1 && "
                              "minisign -S -W -s '{0}/k.key' -m '{0}/package.zip' -x '{0}/package.sig' >/dev/null 2>&1",
                              keys)
                      .c_str()) != 0) {
    std::fprintf(stderr, "minisign failed\n");
    return false;
  }
  s.package = read_all(package);
  s.server = std::make_unique<corvane::testing::LoopbackTlsServer>();
  // Doubled braces come out as single ones in the JSON. The version must be one that
  // check_for_update offers, or BM_UpdateInstall stops with "no update found".
  const std::string manifest = fmt::format(
      R"({{"version":"9.0.0","platforms":{{"{}":{{"url":"{}","signature":"{}"}}}}}})", update::platform_key(),
      s.server->url("/package.zip"), corvane::common::base64_encode(read_all(s.dir / "package.sig")));
  // The manifest is captured by copy because the local string is gone once prepare returns. The
  // package route below reads it from shared() instead, which spares the handler its own 64 MiB
  // copy.
  s.server->http().Get("/latest.json", [manifest](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest, "application/json");
  });
  s.server->http().Get("/package.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(shared().package, "application/octet-stream");
  });
  if (!s.server->start()) {
    std::fprintf(stderr, "the update server did not start\n");
    return false;
  }
  corvane::config::OutsideAddresses addresses;
  addresses.set(corvane::config::Outside::UpdateEndpoint, s.server->url("/latest.json"));
  addresses.set(corvane::config::Outside::UpdatePubkey, corvane::common::base64_encode(read_all(s.dir / "k.pub")));
  // Lets the updater accept the loopback server's certificate, which the test CA vouches for.
  addresses.set(corvane::config::Outside::CaFile, corvane::testing::test_ca_file());
  s.settings = update::updater_settings(addresses);
  fs::create_directories(s.dir / "bin");
  return true;
}

// Runs the stages in order, each only if the one before succeeded, so the first error is the one
// reported. The settings stay the same, so each iteration finds the same update and installs it
// over the previous one.
void BM_UpdateInstall(benchmark::State& state) {
  const update::InstallPaths paths{shared().dir / "bin" / "corvane"};
  for (auto _ : state) {
    auto found = update::check_for_update(shared().settings);
    // found is tested twice: once for a failed check, once for an answer without an update. Both
    // end in the same message.
    std::expected<void, std::string> done = found && *found ? update::prepare_staging(paths)
                                                            : std::unexpected(std::string("no update found"));
    if (done) {
      done = update::download_package(shared().settings, **found, paths.package());
    }
    if (done) {
      done = update::stage_programs(paths);
    }
    if (done) {
      done = update::commit_staged(paths);
    }
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_UpdateInstall)->Unit(benchmark::kMillisecond);

// libcurl ends the transfer when the returned count differs from the bytes it handed over. A short
// write does that, and so does a failed one, whose -1 turns into a huge count.
std::size_t to_file(char* data, std::size_t size, std::size_t count, void* fd) {
  return static_cast<std::size_t>(::write(*static_cast<int*>(fd), data, size * count));
}

void BM_BareDownload(benchmark::State& state) {
  const std::string url = shared().server->url("/package.zip");
  const std::string ca = corvane::testing::test_ca_file();
  const fs::path file = shared().dir / "bare.zip";
  for (auto _ : state) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool done = false;
    {
      corvane::bench::BareCurl curl(url, ca);
      curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &to_file);
      // Passes the address of fd, which to_file dereferences, so fd must stay in scope until
      // perform returns.
      curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &fd);
      done = curl.perform(state);
    }
    ::fsync(fd);
    ::close(fd);
    if (!done) {
      return;
    }
  }
}
BENCHMARK(BM_BareDownload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!prepare()) {
    return 1;
  }
  const int status = corvane::bench::run_with_ratios(argc, argv, {{"BM_UpdateInstall", "BM_BareDownload"}});
  // The server goes first, while the package its handler reads still exists. The error code
  // overload then keeps a failed cleanup from throwing or changing the exit status.
  shared().server.reset();
  std::error_code ignored;
  fs::remove_all(shared().dir, ignored);
  return status;
}
