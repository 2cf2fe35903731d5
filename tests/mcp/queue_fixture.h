// A workspace file with two connections: the application's and a second one
// playing the MCP server, which queues requests and reads the answers.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/sqlite.h"
#include "db/schema_fixture.h"

namespace corvane::mcp::testing {

// Short, so that a test that holds the write lock on one connection sees the
// other fail quickly.
inline constexpr int kTestBusyTimeoutMs = 50;

// A fixed instant for passes, far from 0 and from the real clock.
inline constexpr std::int64_t kNow = 1'700'000'000'000;

inline std::unique_ptr<sqlite::Connection> open_connection(const std::string& path) {
  sqlite::OpenOptions options;
  options.busy_timeout_ms = kTestBusyTimeoutMs;
  auto conn = sqlite::Connection::open(path, options);
  EXPECT_TRUE(conn) << conn.error().to_string();
  return conn ? std::move(*conn) : nullptr;
}

// The canonical text of a fixed version-4 UUID numbered `n`.
inline std::string object_id(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

// A request creating the note `n` titled `title`.
inline std::string create_note(int n, std::string_view title = "Queued") {
  return fmt::format(R"({{"action":"create","id":"{}","type":"note","title":"{}","content":"{{}}","props":{{}}}})",
                     object_id(n), title);
}

// A request updating an object that does not exist: refused by the gate.
inline std::string update_missing(int n) {
  return fmt::format(
      R"({{"action":"update","id":"{}","expectedUpdatedAt":1,"title":"x","content":"{{}}","props":{{}}}})",
      object_id(n));
}

struct QueueFile {
  QueueFile() {
    std::filesystem::copy_file(migrated_file(), path());
    app = open_connection(path());
    server = open_connection(path());
  }

  std::string path() const { return dir.file("corvane.db"); }

  // The server queues a request (the text is bound as given).
  void enqueue(std::string_view id, std::int64_t expires_at, int durable, std::string_view request) {
    auto r = server->execute("INSERT INTO mcp_write_requests (id, expires_at, durable, request) VALUES (?1, ?2, ?3, ?4)",
                             {id, expires_at, std::int64_t{durable}, request});
    ASSERT_TRUE(r) << r.error().to_string();
  }

  // The answer of request `id` as the server reads it: its text, "NULL", or
  // "<no row>" once the row is gone.
  std::string response(std::string_view id) {
    return db::testing::scalar(*server, fmt::format("SELECT response FROM mcp_write_requests WHERE id = '{}'", id));
  }

  std::string count(std::string_view table_and_filter) {
    return db::testing::scalar(*server, fmt::format("SELECT count(*) FROM {}", table_and_filter));
  }

  // A file migrated once per test run, copied by each test.
  static const std::string& migrated_file() {
    static const db::testing::TempDir template_dir;
    static const std::string file = [] {
      std::string path = template_dir.file("template.db");
      db::testing::open_at_version(db::kSchemaVersion, path);
      return path;
    }();
    return file;
  }

  db::testing::TempDir dir;
  std::unique_ptr<sqlite::Connection> app;
  std::unique_ptr<sqlite::Connection> server;
};

}  // namespace corvane::mcp::testing
