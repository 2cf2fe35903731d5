// A temporary data home for the path-gate, asset and plugin-scheme tests: the
// app-data folder lies at <home>/com.corvane.app, and files are made on demand.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/command_harness.h"
#include "db/schema_fixture.h"

namespace corvane::files::testing {

struct GateHome {
  GateHome() : handle(corvane::testing::make_handle(dir.path().string())) {
    std::filesystem::create_directories(app_data());
  }

  std::filesystem::path app_data() const { return dir.path() / "com.corvane.app"; }
  std::filesystem::path root() const { return dir.path(); }

  // Creates `relative` below the temp folder (parents included) with `text`.
  std::filesystem::path file(const std::string& relative, const std::string& text = "x") const {
    std::filesystem::path p = dir.path() / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::filesystem::path folder(const std::string& relative) const {
    std::filesystem::path p = dir.path() / relative;
    std::filesystem::create_directories(p);
    return p;
  }
  void write_linked(const std::string& content) const {
    std::ofstream(app_data() / "linked-folders.txt", std::ios::binary) << content;
  }
  std::string read_linked() const {
    std::ifstream in(app_data() / "linked-folders.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  db::testing::TempDir dir;
  std::unique_ptr<app::AppHandle> handle;
};

}  // namespace corvane::files::testing
