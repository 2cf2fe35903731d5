// The update tests' world: a minisign key pair made for the run, packages
// signed with it, a loopback HTTPS update server (test CA) and a program
// folder in a temporary folder holding an "old" corvane and corvane-mcp.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/command_harness.h"
#include "app/shell_commands.h"
#include "app/states.h"
#include "app/update/update_commands.h"
#include "common/base64.h"
#include "common/loopback_tls_server.h"
#include "common/sha256.h"
#include "config/outside_addresses.h"
#include "db/schema_fixture.h"
#include "extensions/plugin_home_fixture.h"

namespace corvane::app::update::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using extensions::testing::make_zip;
using extensions::testing::zfile;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void put_file(const fs::path& path, std::string_view bytes, fs::perms mode = fs::perms(0755)) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::permissions(path, mode);
}

// A minisign key pair in its own folder, made with the minisign tool.
class KeyPair {
 public:
  KeyPair() {
    const int rc = std::system(fmt::format("minisign -G -W -p '{0}/k.pub' -s '{0}/k.key' >/dev/null 2>&1",
                                           dir_.path().string())
                                   .c_str());
    EXPECT_EQ(rc, 0) << "minisign -G";
  }
  // Base64 of the public-key file, as the update settings hold it.
  std::string pubkey() const { return common::base64_encode(read_file(dir_.path() / "k.pub")); }

  // The signature file's text for `bytes`; `legacy` signs the bytes ("Ed")
  // instead of their hash ("ED").
  std::string sign(const std::string& bytes, bool legacy = false, const std::string& trusted = "release") const {
    const fs::path file = dir_.path() / "payload";
    put_file(file, bytes, fs::perms(0644));
    const int rc = std::system(fmt::format("minisign -S {} -W -s '{}/k.key' -m '{}' -x '{}.sig' -t '{}' >/dev/null 2>&1",
                                           legacy ? "-l" : "", dir_.path().string(), file.string(), file.string(),
                                           trusted)
                                   .c_str());
    EXPECT_EQ(rc, 0) << "minisign -S";
    return read_file(file.string() + ".sig");
  }

 private:
  db::testing::TempDir dir_;
};

// One scripted answer of the server.
struct Reply {
  int status = 200;
  std::string body{};
  std::string location{};  // sent as Location when not empty
  // Sends the body in this many pieces with a pause before each (throttled).
  int pieces = 1;
  std::chrono::milliseconds pause{0};
};

class UpdateServer {
 public:
  UpdateServer() {
    server_.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Reply reply;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(req);
        auto it = replies_.find(req.path);
        reply = it == replies_.end() ? Reply{.status = 404} : it->second;
      }
      res.status = reply.status;
      if (!reply.location.empty()) {
        res.set_header("Location", reply.location);
      }
      if (reply.pieces <= 1) {
        res.set_content(reply.body, "application/octet-stream");
        return;
      }
      const std::size_t piece = reply.body.size() / static_cast<std::size_t>(reply.pieces) + 1;
      res.set_content_provider(reply.body.size(), "application/octet-stream",
                               [reply, piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(reply.pause);
                                 const std::size_t n = std::min(piece, reply.body.size() - offset);
                                 sink.write(reply.body.data() + offset, n);
                                 return true;
                               });
    });
    EXPECT_TRUE(server_.start()) << "the update server did not start";
  }

  std::string url(std::string_view path) const { return server_.url(path); }
  void reply(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  std::vector<httplib::Request> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<httplib::Request> seen_;
  // Last, so that it stops before the replies its handler reads go.
  corvane::testing::LoopbackTlsServer server_;
};

inline constexpr const char* kOldProgram = "#!/bin/sh\necho old corvane\n";
inline constexpr const char* kOldMcp = "#!/bin/sh\necho old corvane-mcp\n";
inline constexpr const char* kNewProgram = "#!/bin/sh\necho new corvane\n";
inline constexpr const char* kNewMcp = "#!/bin/sh\necho new corvane-mcp\n";

inline std::string new_package() { return make_zip({zfile("corvane", kNewProgram), zfile("corvane-mcp", kNewMcp)}); }

// The manifest of `version` whose entry points at `url` with `signature`.
inline std::string manifest_json(const std::string& version, const std::string& url, const std::string& signature) {
  return json::write(json::Value(json::Object{
      {"version", version},
      {"platforms", json::Object{{std::string(platform_key()),
                                  json::Object{{"url", url}, {"signature", common::base64_encode(signature)}}}}}}));
}

// A handle with PendingUpdate, the outside addresses pointed at the server,
// an ExitControl that records, and a program folder with the old pair.
class UpdateWorld {
 public:
  UpdateWorld() : handle(corvane::testing::make_handle(home_.path().string())) {
    fs::create_directories(program_dir());
    put_file(program_dir() / "corvane", kOldProgram);
    put_file(program_dir() / "corvane-mcp", kOldMcp);
    pending = std::make_shared<PendingUpdate>();
    handle->manage(pending);
    auto addresses = std::make_shared<config::OutsideAddresses>();
    addresses->set(config::Outside::UpdateEndpoint, server.url("/latest.json"));
    addresses->set(config::Outside::UpdatePubkey, keys().pubkey());
    addresses->set(config::Outside::CaFile, corvane::testing::test_ca_file());
    this->addresses = addresses.get();
    handle->manage(std::move(addresses));
    handle->manage(std::make_shared<ExitControl>(ExitControl{
        .request_exit = {},
        .request_restart = [this] { events.push_back("restart"); },
        .save_window_states =
            [this] { events.push_back("save windows, program " + read_file(program_dir() / "corvane")); },
    }));
    handle->manage(std::make_shared<InstallTarget>(InstallTarget{{program_dir() / "corvane"}}));
  }
  ~UpdateWorld() { handle->drain_async(); }

  // The key pair of the whole test program (minisign -G costs a little).
  static const KeyPair& keys() {
    static const KeyPair pair;
    return pair;
  }

  fs::path program_dir() const { return home_.path() / "bin"; }
  InstallPaths paths() const { return {program_dir() / "corvane"}; }
  std::string call(const std::string& name) { return corvane::testing::call(*handle, name, "{}"); }

  // Publishes `package` signed by our key, with a manifest of `version`.
  void publish(const std::string& version, const std::string& package = new_package()) {
    server.reply("/pkg.zip", {.body = package});
    server.reply("/latest.json", {.body = manifest_json(version, server.url("/pkg.zip"), keys().sign(package))});
  }

  UpdateServer server;

 private:
  db::testing::TempDir home_;

 public:
  std::unique_ptr<AppHandle> handle;
  std::shared_ptr<PendingUpdate> pending;
  config::OutsideAddresses* addresses = nullptr;
  std::vector<std::string> events;
};

}  // namespace corvane::app::update::testing
