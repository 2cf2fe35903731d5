// A workspace for the AI tests: a temporary data home whose workspace file
// holds the objects a test inserts, an application handle on it with the
// in-memory secret store, and a way to wait for a turn's answer.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai/api_turn.h"
#include "app/command_harness.h"
#include "app/secret_store.h"
#include "config/outside_addresses.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_tables.h"
#include "mcp/settings.h"

namespace corvane::ai::testing {

class AiWorkspace {
 public:
  // The folder has to exist before the database can be opened in it. If opening fails, the test is
  // marked as failed but the constructor just returns, leaving conn_ null and both services
  // unregistered.
  AiWorkspace()
      : handle_(corvane::testing::make_handle(tmp_.path().string())),
        secrets_(std::make_shared<app::MemorySecretStore>()),
        addresses_(std::make_shared<config::OutsideAddresses>()) {
    std::filesystem::create_directories(app_dir());
    auto conn = db::open_database(db_path());
    if (!conn) {
      ADD_FAILURE() << conn.error().to_string();
      return;
    }
    conn_ = std::move(*conn);
    // The explicit type files the store under its interface instead of the in-memory class. The
    // fixture keeps its own pointer, so a test can still change the store later.
    handle_->manage<app::SecretStore>(secrets_);
    handle_->manage(addresses_);
  }

  std::filesystem::path app_dir() const { return tmp_.path() / "com.corvane.app"; }
  std::string db_path() const { return (app_dir() / "corvane.db").string(); }
  app::AppHandle& app() { return *handle_; }
  app::MemorySecretStore& secrets() { return *secrets_; }
  config::OutsideAddresses& addresses() { return *addresses_; }
  sqlite::Connection& conn() { return *conn_; }

  // The defaults make a valid note, so a test names only the id and whatever matters to it.
  struct Row {
    std::string id{};
    std::string type = "note";
    std::string title = "T";
    std::string content{};
    std::string props = "{}";
    std::int64_t updated_at = 1;
    bool archived = false;
    bool trashed = false;
  };
  // The flags become timestamps: true stores 1, false stores NULL. A failed ASSERT here leaves
  // only this helper, and the test itself goes on.
  void insert(const Row& row) {
    auto r = conn_->execute(
        "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, archived_at, trashed_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8)",
        {std::string_view(row.id), std::string_view(row.type), std::string_view(row.title),
         std::string_view(row.content), std::string_view(row.props), row.updated_at,
         row.archived ? std::optional<std::int64_t>(1) : std::nullopt,
         row.trashed ? std::optional<std::int64_t>(1) : std::nullopt});
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
  }
  void set_include_finance(bool on) {
    // The setting can only be written once its tables exist, so this step comes first.
    ASSERT_TRUE(mcp::ensure_cleanup_tables(*conn_).has_value());
    ASSERT_TRUE(mcp::write_mcp_setting(*conn_, mcp::kIncludeFinanceKey, on, true).has_value());
  }

 private:
  // Declared first because handle_ is built from its path. It is also destroyed last, after the
  // connection has been closed.
  db::testing::TempDir tmp_;
  std::unique_ptr<app::AppHandle> handle_;
  std::shared_ptr<app::MemorySecretStore> secrets_;
  std::shared_ptr<config::OutsideAddresses> addresses_;
  std::unique_ptr<sqlite::Connection> conn_;
};

// Runs a turn and waits for its answer: the result's JSON text or "error: …".
inline std::string run_turn(app::AppHandle& app, AiTurnRequest request, ApiTurnOptions options = {}) {
  // The callback refers to this local promise, which stays valid because get() blocks until the
  // answer is set. The answer must therefore not depend on the calling thread.
  std::promise<std::string> answer;
  run_api_turn(
      app, std::move(request),
      [&answer](app::CommandResult<AiTurnResult> r) {
        answer.set_value(r ? write_turn_result(*r) : "error: " + r.error());
      },
      options);
  return answer.get_future().get();
}

}  // namespace corvane::ai::testing
