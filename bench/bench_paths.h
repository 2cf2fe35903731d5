// The data home the benchmarks hand their application handles, and the
// temporary folders they work in.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/app_handle.h"

namespace corvane::bench {

// A path service answering one fixed data home, or none, and no resource
// folder.
class FixedHome : public app::PathService {
 public:
  FixedHome() = default;
  explicit FixedHome(std::filesystem::path home) : home_(std::move(home)) {}
  std::optional<std::filesystem::path> data_home() const override { return home_; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }

 private:
  std::optional<std::filesystem::path> home_;
};

// A fresh folder under the system's temporary folder, named after `pattern`
// (which ends in "XXXXXX"); the benchmark ends when none can be made.
inline std::filesystem::path make_temp_folder(const char* pattern) {
  std::string path = (std::filesystem::temp_directory_path() / pattern).string();
  if (::mkdtemp(path.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return path;
}

}  // namespace corvane::bench
