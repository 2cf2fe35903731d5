// Shared pieces of the plugin store tests: a temporary application-data folder
// with a migrated workspace file and a store file, and a way to register
// plugins in the workspace.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "db/database.h"
#include "extensions/plugin_store.h"
#include "db/schema_fixture.h"

namespace corvane::extensions::testing {

using db::testing::exec;
using db::testing::scalar;

inline std::unique_ptr<sqlite::Connection> must(
    sqlite::Result<std::unique_ptr<sqlite::Connection>> r) {
  EXPECT_TRUE(r) << r.error().to_string();
  return r ? std::move(*r) : nullptr;
}

// Adds a registry row for (`plugin_id`, `version`) in the given state.
inline void register_plugin(sqlite::Connection& main, std::string_view plugin_id,
                            std::string_view version = "1.0.0",
                            std::string_view state = "disabled", std::int64_t installed_at = 1) {
  auto r = main.execute(
      "INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest, state,"
      " installed_at, updated_at) VALUES (?1, ?2, 'package', '/p', '{}', ?3, ?4, ?4)",
      {plugin_id, version, state, installed_at});
  ASSERT_TRUE(r) << r.error().to_string();
}

// A temporary folder holding corvane.db (migrated) and plugin-store.db.
class StoreFiles {
 public:
  // Without `with_main` only the store is opened (migrating corvane.db is the
  // slow part of the set-up).
  explicit StoreFiles(bool with_main = true) : with_main_(with_main) { reopen(); }

  // Closes and opens the files again, as a new start of the program would.
  void reopen() {
    store.reset();
    main.reset();
    if (with_main_) main = must(db::open_database(main_path()));
    store = must(open_plugin_store(store_path()));
  }

  std::string main_path() const { return dir.file("corvane.db"); }
  std::string store_path() const { return dir.file(kPluginStoreFileName); }

  db::testing::TempDir dir;
  std::unique_ptr<sqlite::Connection> main;
  std::unique_ptr<sqlite::Connection> store;

 private:
  bool with_main_;
};

}  // namespace corvane::extensions::testing
