// The cleanup tables and the set of notes that open cleanups hold.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_tables.h"

namespace corvane::mcp {
namespace {

using db::testing::column;
using db::testing::exec;
using db::testing::query;
using db::testing::Rows;
using db::testing::scalar;

// The schema is opened without the cleanup tables, so each test decides whether they are created
// by ensure_cleanup_tables, by the read under test or by hand.
class CleanupTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = db::testing::open_at_version(38); }
  // The values go in by position: operation, request, executed_at, undo_until, items, undone_at. A
  // change in the column order breaks this helper. Without an undone time the column is NULL,
  // which marks the record as still open.
  void undo_row(std::string_view operation, std::string_view items, std::int64_t until,
                std::optional<std::int64_t> undone = std::nullopt) {
    exec(*conn_, fmt::format("INSERT INTO mcp_cleanup_undo VALUES ('{}', 'r', 1, {}, '{}', {})",
                             operation, until, items,
                             undone ? std::to_string(*undone) : "NULL"));
  }
  std::unique_ptr<sqlite::Connection> conn_;
};

TEST_F(CleanupTablesTest, CreatesTheSevenTablesOnceAndKeepsTheirRows) {
  ASSERT_TRUE(ensure_cleanup_tables(*conn_));
  EXPECT_EQ(column(*conn_, "SELECT name FROM sqlite_master WHERE type = 'table' AND (name LIKE "
                           "'mcp_cleanup%' OR name = 'mcp_settings') ORDER BY name"),
            (std::vector<std::string>{"mcp_cleanup_audit", "mcp_cleanup_deferred_tombstones",
                                      "mcp_cleanup_requests", "mcp_cleanup_scopes",
                                      "mcp_cleanup_session", "mcp_cleanup_undo",
                                      "mcp_settings"}));
  // Columns, defaults and the single-row rule as the MCP server expects them.
  EXPECT_EQ(query(*conn_, "SELECT name, type, \"notnull\", dflt_value, pk FROM "
                          "pragma_table_info('mcp_cleanup_audit')"),
            (Rows{{"id", "INTEGER", "0", "NULL", "1"},
                  {"at", "INTEGER", "1", "NULL", "0"},
                  {"event", "TEXT", "1", "NULL", "0"},
                  {"request_id", "TEXT", "1", "NULL", "0"},
                  {"operation_id", "TEXT", "0", "NULL", "0"},
                  {"client", "TEXT", "1", "''", "0"},
                  {"reason", "TEXT", "1", "''", "0"},
                  {"items", "TEXT", "1", "'[]'", "0"},
                  {"outcome", "TEXT", "1", "''", "0"}}));
  EXPECT_EQ(column(*conn_, "SELECT name FROM pragma_table_info('mcp_cleanup_undo')"),
            (std::vector<std::string>{"operation_id", "request_id", "executed_at", "undo_until",
                                      "items", "undone_at"}));
  // The row with id 1 is accepted and the one with id 2 is not, so there can be no second session
  // beside the first.
  exec(*conn_, "INSERT INTO mcp_cleanup_session VALUES (1, 's', 1, NULL)");
  EXPECT_FALSE(conn_->execute("INSERT INTO mcp_cleanup_session VALUES (2, 's', 1, NULL)"));

  // A second call must leave existing tables alone; recreating them would lose the row counted
  // below.
  ASSERT_TRUE(ensure_cleanup_tables(*conn_));
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM mcp_cleanup_session"), "1");
}

TEST_F(CleanupTablesTest, HeldIdsComeFromOpenRecordsOnly) {
  // On a file without the tables the read creates them and finds nothing.
  auto none = cleanup_held_object_ids(*conn_);
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_TRUE(none->empty());

  const std::int64_t now = common::now_ms();
  // Items that carry no text id are passed over one by one: the number 7, the missing id and the
  // bare string do not cost a and b their place.
  undo_row("open", R"([{"id":"a","title":"A"},{"id":"b"},{"id":7},{"title":"no id"},"x"])",
           now + 60'000);
  // b is held by two open records and appears once, as the result is a set.
  undo_row("open-too", R"([{"id":"b"},{"id":"c"}])", now + 60'000);
  // The window of this record ended one millisecond ago, so d is free. The next record is still in
  // its window but already undone, which frees e as well.
  undo_row("expired", R"([{"id":"d"}])", now - 1);
  undo_row("undone", R"([{"id":"e"}])", now + 60'000, now);
  // Items that cannot be read as a list hold nothing, and they do not make the whole read fail.
  undo_row("damaged", "not json", now + 60'000);
  undo_row("not-a-list", R"({"id":"f"})", now + 60'000);

  auto held = cleanup_held_object_ids(*conn_);
  ASSERT_TRUE(held) << held.error().to_string();
  EXPECT_EQ(*held, (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(CleanupTablesTest, ADatabaseFailureIsReturned) {
  // The table already exists under its name but lacks the needed columns, so the call fails. It
  // must return that error, because an empty set would mean that no note is held.
  exec(*conn_, "CREATE TABLE mcp_cleanup_undo (operation_id TEXT)");
  EXPECT_FALSE(cleanup_held_object_ids(*conn_));
}

}  // namespace
}  // namespace corvane::mcp
