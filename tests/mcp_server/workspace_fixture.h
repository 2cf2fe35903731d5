// A workspace file for the server tests: migrated by the database module in a
// temporary folder, filled through the object store on the test's own
// connection, and a way to start the server program on it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/sqlite.h"
#include "common/uuid.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_tables.h"
#include "mcp/queue_fixture.h"
#include "mcp_server/workspace.h"
#include "objects/object.h"
#include "objects/store.h"
#include "mcp_server/server_process.h"

namespace corvane::mcp_server::testing {

class TestWorkspace {
 public:
  TestWorkspace() {
    std::filesystem::copy_file(mcp::testing::QueueFile::migrated_file(), path());
    auto conn = sqlite::Connection::open(path());
    EXPECT_TRUE(conn) << conn.error().to_string();
    if (conn) {
      conn_ = std::move(*conn);
    }
  }

  std::string path() const { return dir_.file("corvane.db"); }
  sqlite::Connection& conn() { return *conn_; }

  // Inserts an object under a fresh id and answers it as stored.
  objects::Object add(std::string_view type, std::string_view title, std::string_view props = "{}",
                      std::optional<std::string_view> parent_id = std::nullopt,
                      std::string_view content = R"({"type":"doc","content":[{"type":"paragraph"}]})") {
    auto object = objects::insert_object(*conn_, common::new_uuid_v4_text(), type, title, content, props, parent_id);
    EXPECT_TRUE(object) << object.error().to_string();
    return object ? *object : objects::Object{};
  }

  objects::Object get(std::string_view id) {
    auto object = objects::get_object(*conn_, id);
    EXPECT_TRUE(object && *object) << "no object " << id;
    return object && *object ? **object : objects::Object{};
  }

  // Stores an MCP setting as the application's settings screen would.
  void set_setting(std::string_view key, std::string_view value) {
    ASSERT_TRUE(mcp::ensure_cleanup_tables(*conn_));
    auto r = conn_->execute("INSERT OR REPLACE INTO mcp_settings (key, value) VALUES (?1, ?2)", {key, value});
    ASSERT_TRUE(r) << r.error().to_string();
  }

  std::unique_ptr<ServerProcess> start(Mode mode) {
    std::vector<std::string> env{std::string(kDbPathVariable) + "=" + path()};
    if (mode == Mode::ProposeOnly) {
      env.push_back(std::string(kApprovalModeVariable) + "=" + std::string(kProposeOnlyMode));
    }
    return std::make_unique<ServerProcess>(env);
  }

  // A server past `initialize`, as a client named `client` leaves it.
  std::unique_ptr<ServerProcess> start_initialized(Mode mode, std::string_view client = "test-client") {
    auto server = start(mode);
    json::Object info{{"name", client}, {"version", "1"}};
    json::Object params{{"protocolVersion", "2025-11-25"}, {"capabilities", json::Object{}}};
    params.emplace_back("clientInfo", json::Value(std::move(info)));
    server->request("initialize", std::move(params));
    server->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    return server;
  }

 private:
  db::testing::TempDir dir_;
  std::unique_ptr<sqlite::Connection> conn_;
};

}  // namespace corvane::mcp_server::testing
