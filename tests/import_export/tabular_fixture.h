// A linked folder `data` in a temporary data home and a migrated workspace
// (in memory, or in the file `workspace.db` of the data home) behind a
// registered AppState, for the tabular command tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "files/path_gate_fixture.h"

namespace corvane::import_export::testing {

class TabularWorkspace : public ::testing::Test {
 protected:
  explicit TabularWorkspace(bool on_file = false) {
    data = home.folder("data");
    home.write_linked(data.string());
    if (on_file) database = home.folder("workspace").string() + "/workspace.db";
    auto conn = db::open_database(database);
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    home.handle->manage(state);
  }

  // Writes `bytes` to data/{name} and answers the path.
  std::string write(const std::string& name, const std::string& bytes) {
    return home.file("data/" + name, bytes).string();
  }
  std::string call(const std::string& command, const std::string& payload) {
    return corvane::testing::call(*home.handle, command, payload);
  }
  // Calls `command` with {"path": path} plus the members in `more` (JSON
  // members without braces, may be empty).
  std::string call_path(const std::string& command, const std::string& path, const std::string& more = "") {
    return call(command, R"({"path":)" + json::quote(path) + (more.empty() ? "" : "," + more) + "}");
  }
  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }
  std::string object_count() { return scalar("SELECT count(*) FROM objects"); }
  // Creates (once) a project to import under and answers its id.
  std::string make_parent() {
    exec("INSERT OR IGNORE INTO objects (id, type, title, created_at, updated_at) VALUES ('parent', 'project', 'P', 1, 1)");
    return "parent";
  }

  // The objects of an import answer as "type|title|props" lines, in order.
  static std::string summary(const std::string& answer) {
    auto parsed = json::parse(answer);
    if (!parsed || !parsed->is_array() || parsed->as_array().empty()) return answer;
    std::string out;
    for (const json::Value& o : parsed->as_array()) {
      out += o.find("type")->as_string() + "|" + o.find("title")->as_string() + "|" +
             o.find("props")->as_string() + "\n";
    }
    return out;
  }

  files::testing::GateHome home;
  std::filesystem::path data;
  std::string database = ":memory:";
  std::shared_ptr<app::AppState> state;
};

}  // namespace corvane::import_export::testing
