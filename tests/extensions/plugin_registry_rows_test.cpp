/*
 * Checks how the rows of the plugin registry table are listed and turned into JSON. The one test
 * fills an in-memory database, compares the order of the listing, then the exact JSON text of two
 * rows, and last the error from a database that lacks the table.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extensions/plugin_registry_rows.h"
#include "extensions/plugin_store_fixture.h"

namespace corvane::extensions {
namespace {

TEST(PluginRegistryRows, ListInRegistryOrderWithTheRecordsJsonForm) {
  auto main = testing::must(db::open_database(":memory:"));
  // The b rows exercise both later sort keys. 0.1.0 leads through installed_at 9; the other two
  // tie at 5, so the version text decides, and at its third character '9' is greater than '1',
  // which puts 1.9.0 before 1.10.0.
  testing::exec(*main,
                "INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest,"
                " verified, state, last_error, installed_at, updated_at, user_trusted) VALUES"
                " ('b', '1.9.0', 'package', '/b/1.9', '{\"id\":\"b\"}', 0, 'disabled', NULL,"
                " 5, 6, 0),"
                " ('b', '1.10.0', 'package', '/b/1.10', '{}', 0, 'active', NULL, 5, 7, 1),"
                " ('b', '0.1.0', 'builtin', '/b/0.1', '{}', 0, 'failed', 'boom', 9, 9, 0),"
                " ('B', '1.0.0', 'local-file', '/B', '{}', 2, 'installed', NULL, 1, 1, 0),"
                " ('a', '1.0.0', 'package', '/a', '{}', 0, 'disabled', NULL, 1, 1, 0)");
  auto rows = list_plugin_registry_rows(*main);
  ASSERT_TRUE(rows) << rows.error().to_string();
  std::vector<std::string> order;
  for (const auto& r : *rows) order.push_back(r.plugin_id + "@" + r.version);
  // Upper case sorts first; newest install first; then version descending by bytes.
  EXPECT_EQ(order, (std::vector<std::string>{"B@1.0.0", "a@1.0.0", "b@0.1.0", "b@1.9.0",
                                             "b@1.10.0"}));

  // This row was stored with verified 2 and still prints true. The manifest prints as a quoted
  // string, not as a nested object.
  EXPECT_EQ(json::write((*rows)[0].to_json()),
            R"({"plugin_id":"B","version":"1.0.0","source":"local-file","install_path":"/B",)"
            R"("manifest":"{}","verified":true,"user_trusted":false,"state":"installed",)"
            R"("last_error":null,"installed_at":1,"updated_at":1})");
  EXPECT_EQ(json::write((*rows)[2].to_json()),
            R"({"plugin_id":"b","version":"0.1.0","source":"builtin","install_path":"/b/0.1",)"
            R"("manifest":"{}","verified":false,"user_trusted":false,"state":"failed",)"
            R"("last_error":"boom","installed_at":9,"updated_at":9})");
  EXPECT_EQ((*rows)[3].manifest, R"({"id":"b"})");
  EXPECT_TRUE((*rows)[4].user_trusted);

  // Opened directly, without the schema that open_database sets up, so the listing has to report a
  // failure and not an empty list.
  auto bare = testing::must(sqlite::Connection::open(":memory:"));
  auto missing = list_plugin_registry_rows(*bare);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "no such table: plugin_registry");
}

}  // namespace
}  // namespace corvane::extensions
