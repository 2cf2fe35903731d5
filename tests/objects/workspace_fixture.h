// A migrated in-memory workspace behind a registered AppState, for tests that
// drive the object-store commands through dispatch_command.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "objects/store.h"

namespace corvane::objects::testing {

class Workspace {
 public:
  Workspace() : handle_(corvane::testing::make_handle("")) {
    auto conn = db::open_database(":memory:");
    if (!conn) {
      ADD_FAILURE() << "open failed: " << conn.error().to_string();
      return;
    }
    state_ = std::make_shared<app::AppState>(std::move(*conn));
    handle_->manage(state_);
  }

  // The command's answer: compact JSON, or "error: {text}".
  std::string call(const std::string& name, const std::string& payload) {
    return corvane::testing::call(*handle_, name, payload);
  }

  // Creates an object and answers its id ("" after a failure, reported).
  std::string create(std::string_view type, std::string_view props = "{}",
                     std::string_view title = "t") {
    auto conn = state_->db.lock();
    auto o = create_object(**conn, type, title, std::nullopt, props, std::nullopt);
    if (!o) {
      ADD_FAILURE() << "create failed: " << o.error().to_string();
      return "";
    }
    return o->id;
  }

  // Statements that must succeed, run while the lock is held briefly.
  void exec(std::string_view sql) {
    auto conn = state_->db.lock();
    db::testing::exec(**conn, sql);
  }
  std::string scalar(std::string_view sql) {
    auto conn = state_->db.lock();
    return db::testing::scalar(**conn, sql);
  }
  std::string props_of(const std::string& id) {
    return scalar("SELECT props FROM objects WHERE id = '" + id + "'");
  }

  // Stores `props` (no single quotes) as they are, also when they are not valid
  // JSON, as rows written before the change-feed triggers may hold them: the
  // update trigger, which reads props as JSON, is lifted for this one write.
  void force_props(const std::string& id, std::string_view props) {
    const std::string trigger =
        scalar("SELECT sql FROM sqlite_master WHERE name = 'integration_objects_update'");
    exec("DROP TRIGGER integration_objects_update");
    exec("UPDATE objects SET props = '" + std::string(props) + "' WHERE id = '" + id + "'");
    exec(trigger);
  }

  app::AppState& state() { return *state_; }

 private:
  std::unique_ptr<app::AppHandle> handle_;
  std::shared_ptr<app::AppState> state_;
};

}  // namespace corvane::objects::testing
