// Theme assets and the plugin author pack through dispatch_command, each
// against the plain work on the same bytes in the same run:
//   read_theme_asset of a 1.4 MB PNG vs reading the file and Base64   goal: at most 1.2 x
//   export_plugin_devkit vs plain writes of the same files             goal: at most 1.5 x
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "bench_paths.h"
#include "common/base64.h"
#include "common/json.h"
#include "config/version.h"
#include "extensions/devkit_files.h"
#include "extensions/scaffold.h"
#include "extensions/theme_pack.h"
#include "ratio_reporter.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

// Serves as the folder name under plugins, the registry's pluginId and the payload's pluginId. The
// manifest literal in Fixture spells the same id out by hand, so both must change together.
constexpr const char* kThemeId = "bench.theme";

// Builds the state that the benchmarks share. The constructor's order matters: call needs the
// handle that setup_app has prepared, and the registry entry points at the theme folder made just
// before it.
struct Fixture {
  Fixture() {
    root = corvane::bench::make_temp_folder("corvane-theme-bench-XXXXXX");
    handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(root / "home"), 1);
    if (!app::setup_app(*handle)) {
      std::abort();
    }
    const fs::path app_data = root / "home" / "com.corvane.app";
    const fs::path theme = app_data / "plugins" / kThemeId / "versions" / "1.0.0";
    fs::create_directories(theme / "assets");
    // The fixed seed gives the same bytes in every run, so timings stay comparable between runs.
    std::mt19937 random(7);
    std::string png = "\x89PNG\r\n\x1a\n";
    // One byte is added at a time, so the asset ends exactly at kMaxThemeAssetBytes. After the
    // eight signature bytes the content is random, not a decodable picture.
    while (png.size() < extensions::kMaxThemeAssetBytes) {
      png.push_back(static_cast<char>(random()));
    }
    asset = theme / "assets" / "bg.png";
    std::ofstream(asset, std::ios::binary) << png;
    const std::string manifest =
        R"({"id":"bench.theme","version":"1.0.0","name":"B","theme":{"mode":"dark"},"styles":["t.css"]})";
    // The manifest travels as JSON text inside a string, not as a nested object. installPath is
    // the version folder, so the benchmark's "assets/bg.png" is relative to it.
    call("upsert_plugin_registry", json::Object{{"pluginId", kThemeId},
                                                          {"version", "1.0.0"},
                                                          {"source", "package"},
                                                          {"installPath", theme.string()},
                                                          {"manifest", manifest},
                                                          {"verified", false}});
    linked = root / "linked";
    fs::create_directories(linked);
    std::ofstream(app_data / "linked-folders.txt") << linked.string() << "\n";
  }
  ~Fixture() { fs::remove_all(root); }

  // The command's answer value (kept as a value: the shell's serialisation is
  // not the command's work), or ends the program on an error.
  json::Value call(const std::string& name, json::Value payload) {
    app::Request req;
    req.name = name;
    req.payload = std::move(payload);
    req.window = app::CallingWindow{"main"};
    json::Value out;
    req.responder = std::make_shared<app::Responder>([&](app::Answer a) {
      if (!a) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), a.error().c_str());
        std::abort();
      }
      out = std::move(*a);
    });
    // The answer is read as soon as dispatch_command returns, and the responder writes to a local
    // by reference. Use call only for commands that answer before the dispatch returns; a later
    // answer, like that of import_delimited in the tabular benchmark, needs a promise to wait on.
    app::dispatch_command(*handle, std::move(req));
    return out;
  }

  fs::path root;
  fs::path asset;
  fs::path linked;
  std::unique_ptr<app::AppHandle> handle;
};

// Built on the first call. In a full run that call is in BM_PlainReadBase64, ahead of its loop, so
// the preparation is not timed there.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The whole file read with one fstat and read calls, then Base64.
void BM_PlainReadBase64(benchmark::State& state) {
  const fs::path asset = fixture().asset;
  for (auto _ : state) {
    const int fd = ::open(asset.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      std::abort();
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    // read may return fewer bytes than asked, so the loop goes on from what it has got. A result
    // of 0 before the expected size means the file is shorter than fstat said, and it aborts
    // instead of looping forever.
    for (std::size_t got = 0; got < bytes.size();) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) {
        std::abort();
      }
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string url = "data:image/png;base64," + common::base64_encode(bytes);
    benchmark::DoNotOptimize(url);
  }
}

// The payload is built once, but call takes it by value, so each iteration also pays for a copy of
// this small object.
void BM_ReadThemeAsset(benchmark::State& state) {
  const json::Value payload(json::Object{{"pluginId", kThemeId}, {"path", "assets/bg.png"}});
  for (auto _ : state) {
    json::Value url = fixture().call("read_theme_asset", payload);
    benchmark::DoNotOptimize(url);
  }
}

// Creates or empties the file and writes it with a single call; a short write counts as a failure.
// Nothing is flushed with fsync.
void write_plain(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  ::close(fd);
}

void BM_PlainPackWrites(benchmark::State& state) {
  const fs::path pack = fixture().linked / "plain-pack";
  // Rendered before the loop, so the baseline times only folder creation and file writes.
  const std::string readme = extensions::render_devkit_readme(config::kAppVersion);
  for (auto _ : state) {
    // Only the first iteration really creates the folders and files; later ones find the folders
    // there and overwrite the files in place.
    fs::create_directories(pack);
    for (const extensions::DevkitFile& file : extensions::devkit_files()) {
      const fs::path path = pack / file.path;
      fs::create_directories(path.parent_path());
      write_plain(path, file.content);
    }
    write_plain(pack / "README.md", readme);
  }
}

void BM_ExportPluginDevkit(benchmark::State& state) {
  const json::Value payload(json::Object{{"folder", fixture().linked.string()}});
  for (auto _ : state) {
    json::Value path = fixture().call("export_plugin_devkit", payload);
    benchmark::DoNotOptimize(path);
  }
}

// MinTime and UseRealTime become part of the reported name, here
// "BM_PlainReadBase64/min_time:1.000/real_time". Changing either means changing the names in main
// too.
BENCHMARK(BM_PlainReadBase64)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReadThemeAsset)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PlainPackWrites)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ExportPluginDevkit)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  // Each pair names the measured command first and its baseline second.
  return corvane::bench::run_with_ratios(
      argc, argv,
      {{"BM_ReadThemeAsset/min_time:1.000/real_time", "BM_PlainReadBase64/min_time:1.000/real_time"},
       {"BM_ExportPluginDevkit/min_time:1.000/real_time", "BM_PlainPackWrites/min_time:1.000/real_time"}});
}
