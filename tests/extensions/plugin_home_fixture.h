// A set-up application on a temporary data home, for the plugin registry and
// package tests: the real setup step (workspace, plugin store, managed
// states), requests through dispatch_command, and packages made with
// libzip's writer.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/setup.h"
#include "app/states.h"
#include "common/base64.h"
#include "common/json.h"
#include "db/schema_fixture.h"

namespace corvane::extensions::testing {

namespace fs = std::filesystem;

// One archive member: a file, a folder (name ending in "/"), or a symbolic
// link whose data is its target.
struct ZipItem {
  enum class Kind { File, Folder, Link };
  std::string name;
  std::string data;
  Kind kind = Kind::File;
};

inline ZipItem zfile(std::string name, std::string data = "x") { return {std::move(name), std::move(data)}; }
inline ZipItem zfolder(std::string name) { return {std::move(name), "", ZipItem::Kind::Folder}; }
inline ZipItem zlink(std::string name, std::string target) {
  return {std::move(name), std::move(target), ZipItem::Kind::Link};
}

// The bytes of a deflated archive holding `items` in order.
inline std::string make_zip(const std::vector<ZipItem>& items) {
  db::testing::TempDir tmp;
  const fs::path file = tmp.path() / "p.zip";
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr) << err;
  for (const ZipItem& item : items) {
    zip_int64_t index = -1;
    if (item.kind == ZipItem::Kind::Folder) {
      index = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
      index = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_RAW);
    }
    EXPECT_GE(index, 0) << item.name << ": " << zip_strerror(za);
    if (item.kind == ZipItem::Kind::Link) {
      zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
  }
  EXPECT_EQ(zip_close(za), 0);
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string manifest(const std::string& id, const std::string& version, const std::string& more = "") {
  return R"({"id":")" + id + R"(","version":")" + version + R"(","name":"P","apiVersion":"1.29")" +
         (more.empty() ? std::string(",\"entry\":\"main.js\"") : "," + more) + "}";
}

// A small code package: plugin.json and main.js.
inline std::string code_package(const std::string& id, const std::string& version,
                                const std::string& main = "export const answer = 42;\n") {
  return make_zip({zfile("plugin.json", manifest(id, version)), zfile("main.js", main)});
}

inline std::string b64(const std::string& bytes) { return common::base64_encode(bytes); }

struct PluginHome {
  // Starts up on a fresh temporary home, or on `root` (kept afterwards).
  PluginHome() : PluginHome(std::nullopt) {}
  explicit PluginHome(std::optional<fs::path> root)
      : root_(std::move(root)), handle(corvane::testing::make_handle(home_path().string())) {
    auto r = app::setup_app(*handle);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
  }

  fs::path home_path() const { return root_ ? *root_ : dir.path(); }
  fs::path app_data() const { return home_path() / "com.corvane.app"; }
  fs::path versions(const std::string& id) const { return app_data() / "plugins" / id / "versions"; }

  // The answer of `name` with the JSON object `args`, as the harness prints it.
  std::string call(const std::string& name, const json::Value& args = json::Object{}) {
    return corvane::testing::call(*handle, name, json::write(args));
  }
  std::string install(const std::string& zip, const std::string& id, const std::string& version) {
    return call("install_plugin_zip",
                json::Object{{"packageBase64", b64(zip)}, {"expectedId", id}, {"expectedVersion", version}});
  }
  // Installs and registers a package version; answers the install path.
  std::string install_and_register(const std::string& id, const std::string& version) {
    auto answer = json::parse(install(code_package(id, version), id, version));
    EXPECT_TRUE(answer && answer->is_object()) << id << "@" << version;
    if (!answer || !answer->is_object()) return {};
    const std::string path = answer->find("install_path")->as_string();
    call("upsert_plugin_registry", json::Object{{"pluginId", id},
                                                {"version", version},
                                                {"source", "package"},
                                                {"installPath", path},
                                                {"manifest", answer->find("manifest")->as_string()},
                                                {"verified", false}});
    return path;
  }
  // The workspace connection without its lock: the tests' commands run one at
  // a time on this thread.
  sqlite::Connection& db() { return **handle->try_state<app::AppState>()->db.lock(); }

  db::testing::TempDir dir;

 private:
  std::optional<fs::path> root_;

 public:
  std::unique_ptr<app::AppHandle> handle;
};

// Every path below `root`, relative, sorted (links are listed, not followed).
inline std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    out.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace corvane::extensions::testing
