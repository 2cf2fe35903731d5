// Installing a 10 MiB plugin package (about 400 deflated files, about 40 MB
// unpacked) through dispatch_command, against plain libzip extraction of the
// same archive into a fresh folder in the same run:
//   extract_plugin_zip (a package file)             goal: at most 1.25 x
//   install_plugin_zip (JSON text with Base64 bytes,
//     parsed, decoded and hashed)                   goal: at most 1.5 x
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "common/base64.h"
#include "common/json.h"
#include "ratio_reporter.h"
#include "bench_paths.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

// 400 files of 100,000 bytes make 40,000,000 bytes unpacked, plus two tiny entries for the
// manifest and the script.
constexpr int kFiles = 400;
constexpr std::size_t kFileBytes = 100'000;
constexpr int kFolders = 10;
// 262,144 bytes, so each generated file fits into the buffer whole.
constexpr std::size_t kChunk = 256 * 1024;

// Text that deflates about four to one: words of a small vocabulary with
// random numbers between them.
std::string text_file(std::mt19937& random) {
  // The table has 16 entries to match the modulo below; change both together.
  static const char* kWords[] = {"plugin", "render", "const", "return", "export", "function", "value", "index",
                                 "state",  "theme",  "style", "module", "import", "default",  "await", "async"};
  std::string out;
  // The loop can overshoot: starting at 99,999 bytes, the longest step adds 14 (an eight-letter
  // word, four digits, two separators). The spare 32 bytes avoid a reallocation, and resize then
  // cuts to the exact length.
  out.reserve(kFileBytes + 32);
  while (out.size() < kFileBytes) {
    out += kWords[random() % 16];
    out += ' ';
    out += std::to_string(random() % 2000);
    out += (random() % 8 == 0) ? '\n' : ' ';
  }
  out.resize(kFileBytes);
  return out;
}

// Everything the three benchmarks share, under one temporary root: the package as a file, the same
// package as request text, and an app set up with its home in that root.
struct Fixture {
  Fixture() {
    root = corvane::bench::make_temp_folder("corvane-plugin-bench-XXXXXX");
    fs::create_directories(root / "linked");
    package = root / "linked" / "package.zip";
    // The fixed seed gives the same file contents on every run, so results can be compared between
    // runs.
    std::mt19937 random(11);
    std::vector<std::string> contents;
    int err = 0;
    zip_t* za = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    const std::string manifest = R"({"id":"bench","version":"1.0.0","name":"Bench","entry":"main.js"})";
    contents.push_back(manifest);
    contents.push_back("export default 1;\n");
    zip_file_add(za, "plugin.json", zip_source_buffer(za, contents[0].data(), contents[0].size(), 0), 0);
    zip_file_add(za, "main.js", zip_source_buffer(za, contents[1].data(), contents[1].size(), 0), 0);
    contents.reserve(kFiles + 2);
    for (int i = 0; i < kFiles; ++i) {
      contents.push_back(text_file(random));
      // File 57 becomes src7/file57.js, which puts 40 files in each folder.
      const std::string name = "src" + std::to_string(i % kFolders) + "/file" + std::to_string(i) + ".js";
      zip_file_add(za, name.c_str(), zip_source_buffer(za, contents.back().data(), contents.back().size(), 0), 0);
    }
    // libzip reads the source buffers and compresses them only here, so contents must still be
    // alive. Without a package there is nothing to measure, hence the abort.
    if (zip_close(za) != 0) std::abort();
    // Read back only after zip_close, because the archive is not on disk before that.
    std::ifstream in(package, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    std::printf("package: %zu bytes, %d files, %zu bytes unpacked\n", bytes.size(), kFiles + 2,
                kFiles * kFileBytes);

    handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(root / "home"), 1);
    if (!app::setup_app(*handle)) std::abort();
    app_data = root / "home" / "com.corvane.app";
    // Lists the folder that holds package.zip. An ofstream does not create folders, so app_data
    // has to exist by this point, after setup_app.
    std::ofstream(app_data / "linked-folders.txt") << (root / "linked").string() << "\n";
    // The expected id and version repeat the manifest's values; change them together. Encoding
    // happens once here, so it stays out of the install loop. Base64 turns 3 bytes into 4
    // characters, so 10 MiB becomes about 13.3 MiB.
    install_text = json::write(json::Object{{"packageBase64", common::base64_encode(bytes)},
                                            {"expectedId", "bench"},
                                            {"expectedVersion", "1.0.0"}});
  }
  ~Fixture() { fs::remove_all(root); }

  fs::path root;
  fs::path package;
  fs::path app_data;
  std::string bytes;
  std::string install_text;
  std::unique_ptr<app::AppHandle> handle;
};

// Built on the first call and kept until the program exits normally, when its destructor deletes
// the temporary root.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Plain libzip: every entry read and written to its file in a fresh folder.
void extract_with_libzip(const fs::path& archive, const fs::path& target) {
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  std::string buffer(kChunk, '\0');
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const fs::path out = target / zip_get_name(za, i, 0);
    // The archive has no folder entries, so parents such as src7 are created from the file names.
    // Folders that already exist are left as they are.
    fs::create_directories(out.parent_path());
    zip_file_t* file = zip_fopen_index(za, i, 0);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (zip_int64_t got; (got = zip_fread(file, buffer.data(), buffer.size())) > 0;) {
      // A short write would leave a truncated file and make the baseline look faster than it is,
      // so it ends the run.
      if (::write(fd, buffer.data(), got) != got) std::abort();
    }
    ::close(fd);
    zip_fclose(file);
  }
  // Releases the archive without writing anything back; it was only opened for reading.
  zip_discard(za);
}

// Sends one command as the window "main" and returns its reply as text. The responder writes to a
// local variable by reference, so the command has to answer before dispatch_command returns.
// Failures get the prefix "error: ", which no JSON text can start with.
std::string dispatch(const std::string& name, const json::Value& payload) {
  app::Request req;
  req.name = name;
  req.payload = payload;
  req.window = app::CallingWindow{"main"};
  std::string answer;
  req.responder = std::make_shared<app::Responder>(
      [&](app::Answer a) { answer = a ? json::write(*a) : "error: " + a.error(); });
  app::dispatch_command(*fixture().handle, std::move(req));
  return answer;
}

void BM_PlainLibzipExtract(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path target = f.root / "plain";
  for (auto _ : state) {
    extract_with_libzip(f.package, target);
    // Deleting the output is kept off the clock, and the next pass again starts without a target
    // folder.
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
}

// Callers pass dispatch(...) as the argument, so the command has finished, and been timed, before
// PauseTiming runs. Clearing the plugins folder makes each pass a first install, not a
// replacement.
void remove_installed(benchmark::State& state, const std::string& answer) {
  state.PauseTiming();
  if (answer.starts_with("error: ")) {
    state.SkipWithError(answer.c_str());
  }
  fs::remove_all(fixture().app_data / "plugins");
  state.ResumeTiming();
}

void BM_ExtractPluginZip(benchmark::State& state) {
  // Only the path is sent, and the payload is built once outside the loop.
  const json::Value payload(json::Object{{"path", fixture().package.string()}});
  for (auto _ : state) {
    remove_installed(state, dispatch("extract_plugin_zip", payload));
  }
}

void BM_InstallPluginZip(benchmark::State& state) {
  for (auto _ : state) {
    // Parsing stays inside the timed loop because it is part of what this way of installing costs.
    auto payload = json::parse(fixture().install_text);
    remove_installed(state, dispatch("install_plugin_zip", *payload));
  }
}

// UseRealTime and MinTime both add to the reported name, here /min_time:2.000/real_time.
BENCHMARK(BM_PlainLibzipExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExtractPluginZip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_InstallPluginZip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Each pair is a benchmark and its baseline, named exactly as reported. Changing MinTime to 3.0
  // above would need min_time:3.000 here too. An extraction of 125 ms against a baseline of 100 ms
  // is a ratio of 1.25.
  return corvane::bench::run_with_ratios(argc, argv,
                                         {{"BM_ExtractPluginZip/min_time:2.000/real_time", "BM_PlainLibzipExtract/min_time:2.000/real_time"},
                                          {"BM_InstallPluginZip/min_time:2.000/real_time", "BM_PlainLibzipExtract/min_time:2.000/real_time"}});
}
