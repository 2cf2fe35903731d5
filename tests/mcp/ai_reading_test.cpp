// The reading rule for AI: which objects a model may read and which of their
// props it sees, in C++ and through the SQL function that listings filter by.
#include <gtest/gtest.h>

#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/ai_reading.h"
#include "mcp/settings.h"

namespace corvane::mcp {
namespace {

// An object's type and raw props text, with the answer expected under a policy that leaves finance
// out and under one that includes it.
struct ReadCase {
  std::string_view type;
  std::string_view props;
  bool without_finance;
  bool with_finance;
};

// Only a missing _protected or a literal false leaves an object readable; null, 0 and the string
// "false" hide it, and so do props that are not a JSON object. The finance types depend on the
// policy and match by exact case, so "Vendor" is an ordinary type. A project holding a finance
// prop stays readable, since that prop is dropped separately.
const ReadCase kReadCases[] = {
    {"note", R"({})", true, true},
    {"note", R"({"status":"open"})", true, true},
    {"note", R"({"_protected":false})", true, true},
    {"note", R"({"_protected":true})", false, false},
    {"note", R"({"_protected":null})", false, false},
    {"note", R"({"_protected":0})", false, false},
    {"note", R"({"_protected":"false"})", false, false},
    {"note", R"({"_protected":false,"_protected":true})", false, false},
    {"note", R"([])", false, false},
    {"note", R"("text")", false, false},
    {"note", R"(not json)", false, false},
    {"note", "", false, false},
    {"financial_entry", R"({})", false, true},
    {"time_entry", R"({})", false, true},
    {"vendor", R"({})", false, true},
    {"vendor", R"({"_protected":true})", false, false},
    {"Vendor", R"({})", true, true},
    {"project", R"({"openingCash":5})", true, true},
};

TEST(AiReadingRule, DecidesEachCaseAlikeInCodeAndInSql) {
  auto conn = db::open_database(":memory:");
  ASSERT_TRUE(conn.has_value());
  // SQLite functions belong to one connection, so the rule has to be registered on the one that
  // runs the queries below.
  ASSERT_TRUE(register_ai_reading_rule(**conn).has_value());
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.props));
    EXPECT_EQ(ai_may_read(c.type, c.props, {.include_finance = false}), c.without_finance);
    EXPECT_EQ(ai_may_read(c.type, c.props, {.include_finance = true}), c.with_finance);
    for (bool finance : {false, true}) {
      // SQLite has no boolean type, so the policy is bound as 1 or 0 and the answer is read back
      // as an integer.
      auto row = (*conn)->query_row("SELECT corvane_ai_may_read(?1, ?2, ?3)", {c.type, c.props, finance ? 1 : 0},
                                    [](const sqlite::Row& r) { return r.get_int(0); });
      ASSERT_TRUE(row.has_value());
      EXPECT_EQ(*row == 1, finance ? c.with_finance : c.without_finance);
    }
  }
  // NULL is a value the table of cases cannot express. It must read as a refusal even for a plain
  // note with finance included.
  auto null_props = (*conn)->query_row("SELECT corvane_ai_may_read('note', NULL, 1)", {},
                                       [](const sqlite::Row& r) { return r.get_int(0); });
  ASSERT_TRUE(null_props.has_value());
  EXPECT_EQ(*null_props, 0);
}

TEST(AiReadingRule, DropsHiddenAndFinancePropsKeepingOrder) {
  // The underscore rule applies to the top level only, so _inner inside "a" survives. The empty
  // key has no first character to test and is kept.
  auto props = json::parse(
      R"({"z":1,"_note":"x","openingCash":100,"a":{"_inner":1},"baseCurrency":"EUR","_projectCalendarEvents":[],)"
      R"("plannedBudget":1,"approvedBudget":2,"financeVisibility":"team","budgetAlertThreshold":0.8,"":3})");
  ASSERT_TRUE(props.has_value());
  EXPECT_EQ(json::write(json::Value(ai_visible_props(props->as_object(), {.include_finance = false}))),
            R"({"z":1,"a":{"_inner":1},"":3})");
  EXPECT_EQ(json::write(json::Value(ai_visible_props(props->as_object(), {.include_finance = true}))),
            R"({"z":1,"openingCash":100,"a":{"_inner":1},"baseCurrency":"EUR","plannedBudget":1,)"
            R"("approvedBudget":2,"financeVisibility":"team","budgetAlertThreshold":0.8,"":3})");
}

TEST(AiReadingRule, ReadableObjectRewritesPropsOrLeavesTheObjectOut) {
  objects::Object note;
  note.type = "note";
  note.title = "T";
  // The _protected marker is itself an underscore prop, so it is gone from the readable copy even
  // though it allowed the reading.
  note.props = R"({"_protected":false,"tag":"x"})";
  auto readable = ai_readable_object(note, {});
  ASSERT_TRUE(readable.has_value());
  EXPECT_EQ(readable->props, R"({"tag":"x"})");
  EXPECT_EQ(readable->title, "T");

  note.props = R"({"_protected":true})";
  EXPECT_FALSE(ai_readable_object(note, {}).has_value());
  objects::Object vendor;
  vendor.type = "vendor";
  vendor.props = "{}";
  // The empty policy leaves finance out, so the vendor is refused until the flag is set.
  EXPECT_FALSE(ai_readable_object(vendor, {}).has_value());
  EXPECT_TRUE(ai_readable_object(vendor, {.include_finance = true}).has_value());
}

TEST(AiReadingRule, PolicyReadsTheSettingWithoutCreatingTables) {
  auto conn = db::open_database(":memory:");
  ASSERT_TRUE(conn.has_value());
  // A missing settings table is not an error: it reads as finance left out, and the read must not
  // create the table as a side effect.
  auto before = read_ai_read_policy(**conn);
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(before->include_finance);
  EXPECT_EQ(db::testing::scalar(**conn, "SELECT count(*) FROM sqlite_master WHERE name = 'mcp_settings'"), "0");

  db::testing::exec(**conn, "CREATE TABLE mcp_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  // Only the value '1' has turned finance on by the end of this test; 'yes' leaves it off.
  db::testing::exec(**conn, "INSERT INTO mcp_settings VALUES ('include_finance', 'yes')");
  EXPECT_FALSE(read_ai_read_policy(**conn)->include_finance);
  db::testing::exec(**conn, "UPDATE mcp_settings SET value = '1'");
  EXPECT_TRUE(read_ai_read_policy(**conn)->include_finance);
}

// The reader first finds no table; the application then creates it on its own
// connection and turns finance on: the next read sees the new schema.
TEST(AiReadingRule, PolicySeesTheSettingsTableAnotherConnectionCreates) {
  // The database is a file because two connections have to share it; each :memory: connection
  // would get a database of its own.
  db::testing::TempDir dir;
  const std::string file = dir.file("corvane.db");
  auto app = db::open_database(file);
  ASSERT_TRUE(app.has_value());
  auto reader = sqlite::Connection::open(file);
  ASSERT_TRUE(reader.has_value());
  // This first read makes the reader load a schema without the table, which is what the second
  // read must get past.
  auto before = read_ai_read_policy(**reader);
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(before->include_finance);

  db::testing::exec(**app, "CREATE TABLE mcp_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  db::testing::exec(**app, "INSERT INTO mcp_settings VALUES ('include_finance', '1')");
  // Reading again on the same connection checks that neither the old schema nor the earlier answer
  // is held on to.
  auto after = read_ai_read_policy(**reader);
  ASSERT_TRUE(after.has_value()) << after.error().to_string();
  EXPECT_TRUE(after->include_finance);
}

}  // namespace
}  // namespace corvane::mcp
