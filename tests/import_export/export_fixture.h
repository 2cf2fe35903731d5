// A temporary data home whose exports land in <home>/com.corvane.app/exports,
// with the scripted dialogs registered for the save-as command.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/command_harness.h"
#include "app/dialogs.h"
#include "db/schema_fixture.h"

namespace corvane::import_export::testing {

struct ExportHome {
  ExportHome() : handle(corvane::testing::make_handle(dir.path().string())) {
    handle->manage<app::Dialogs>(dialogs);
  }

  std::filesystem::path exports() const { return dir.path() / "com.corvane.app" / "exports"; }

  // The names in the exports folder, sorted; empty when it does not exist.
  std::vector<std::string> exported() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(exports(), ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string call(const std::string& command, const std::string& payload) {
    return corvane::testing::call(*handle, command, payload);
  }

  db::testing::TempDir dir;
  std::shared_ptr<app::ScriptedDialogs> dialogs = std::make_shared<app::ScriptedDialogs>();
  std::unique_ptr<app::AppHandle> handle;
};

// A JSON string literal of a path.
inline std::string quoted(const std::filesystem::path& p) { return json::quote(p.string()); }

}  // namespace corvane::import_export::testing
