// A migrated workspace behind a registered AppState, driven through
// dispatch_command, with direct access to the connection for setting up rows
// and reading them back.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "objects/object.h"
#include "objects/store.h"

namespace corvane::objects::commands_testing {

class Store {
 public:
  // ":memory:" or a file path.
  explicit Store(const std::string& path = ":memory:")
      : handle_(corvane::testing::make_handle("")) {
    auto conn = db::open_database(path);
    if (!conn) {
      ADD_FAILURE() << "open failed: " << conn.error().to_string();
      return;
    }
    state_ = std::make_shared<app::AppState>(std::move(*conn));
    handle_->manage(state_);
  }

  // The answer: compact JSON, or "error: {text}".
  std::string call(const std::string& name, const std::string& payload) {
    return corvane::testing::call(*handle_, name, payload);
  }

  // The answer of a command that must succeed, parsed.
  json::Value ok(const std::string& name, const std::string& payload) {
    const std::string answer = call(name, payload);
    auto parsed = json::parse(answer);
    if (answer.starts_with("error: ") || !parsed) {
      ADD_FAILURE() << name << " " << payload << " answered " << answer;
      return json::Value();
    }
    return *parsed;
  }

  // The Object a command answered (an empty record after a failure, reported).
  Object object(const std::string& name, const std::string& payload) {
    json::Value v = ok(name, payload);
    auto o = object_from_json(v);
    if (!o) {
      ADD_FAILURE() << name << " did not answer an object: " << json::write(v);
      return Object{};
    }
    return *o;
  }

  // Creates an object directly in the store; answers its id.
  std::string create(std::string_view type, std::string_view title,
                     std::optional<std::string_view> content = std::nullopt,
                     std::optional<std::string_view> props = std::nullopt,
                     std::optional<std::string_view> parent = std::nullopt) {
    auto conn = state_->db.lock();
    auto o = create_object(**conn, type, title, content, props, parent);
    if (!o) {
      ADD_FAILURE() << "create failed: " << o.error().to_string();
      return "";
    }
    return o->id;
  }

  Object read(const std::string& id) {
    auto conn = state_->db.lock();
    auto o = get_object(**conn, id);
    if (!o || !*o) {
      ADD_FAILURE() << "no object " << id;
      return Object{};
    }
    return **o;
  }

  void exec(std::string_view sql) {
    auto conn = state_->db.lock();
    db::testing::exec(**conn, sql);
  }
  // Runs statements with the connection's triggers switched off: the change
  // feed refuses to write props that are not JSON, which older files may hold.
  void exec_without_triggers(std::string_view sql) {
    auto conn = state_->db.lock();
    sqlite3_db_config((*conn)->handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    db::testing::exec(**conn, sql);
    sqlite3_db_config((*conn)->handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
  }
  // Stores `props` as the object's props text, whatever it holds.
  void force_props(const std::string& id, std::string_view props) {
    exec_without_triggers(fmt::format("UPDATE objects SET props = {} WHERE id = {}",
                                      sql_quote(props), sql_quote(id)));
  }
  static std::string sql_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
      out += c;
      if (c == '\'') out += c;
    }
    return out + "'";
  }

  std::string scalar(std::string_view sql) {
    auto conn = state_->db.lock();
    return db::testing::scalar(**conn, sql);
  }
  db::testing::Rows rows(std::string_view sql) {
    auto conn = state_->db.lock();
    return db::testing::query(**conn, sql);
  }

  // Runs `f` with the connection while the lock is held.
  template <class F>
  auto with_conn(F&& f) {
    auto conn = state_->db.lock();
    return f(**conn);
  }

  app::AppState& state() { return *state_; }
  app::AppHandle& handle() { return *handle_; }

 private:
  std::unique_ptr<app::AppHandle> handle_;
  std::shared_ptr<app::AppState> state_;
};

// A JSON string literal for embedding text in a payload.
inline std::string q(std::string_view text) {
  return json::quote(text);
}

}  // namespace corvane::objects::commands_testing
