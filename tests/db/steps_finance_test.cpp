/*
 * Checks step 13, which seeds the finance types and adds finance fields to the project type. The
 * tests stop a database at version 12, alter its types table, call the step's function directly
 * and compare the stored schemas as text. What is already stored wins over what the step would
 * write.
 */
#include <gtest/gtest.h>

#include "db/data_steps.h"
#include "db/schema_fixture.h"

namespace corvane::db {
namespace {

using testing::exec;
using testing::open_at_version;
using testing::query;
using testing::Rows;
using testing::scalar;

// Holds the inside of a "fields" object without its braces, in the sorted key order in which the
// step writes it, so a case can wrap it as needed.
const std::string kFinanceFields =
    R"("approvedBudget":{"type":"number"},"baseCurrency":{"type":"text"},)"
    R"("budgetAlertThreshold":{"type":"number"},)"
    R"("financeVisibility":{"options":["private","workspace"],"type":"select"},)"
    R"("openingCash":{"type":"number"},"plannedBudget":{"type":"number"})";

TEST(Step13Finance, SeedsTheFinanceTypes) {
  auto conn = open_at_version(12);
  // The stored vendor is not valid JSON and has no icon or colour, so any attempt to repair or
  // fill it in would show. Being inserted before the step, it also has the lowest rowid of the
  // three and comes first.
  exec(*conn, R"(INSERT INTO types (name, schema, icon, color) VALUES ('vendor', 'mine', NULL, NULL))");
  ASSERT_TRUE(migrate_v13_finance_types(*conn));
  EXPECT_EQ(
      query(*conn, "SELECT name, schema, icon, color FROM types WHERE name IN ('financial_entry', "
                   "'time_entry', 'vendor') ORDER BY rowid"),
      (Rows{{"vendor", "mine", "NULL", "NULL"},
            {"financial_entry",
             R"({"fields":{"amount":{"type":"number"},"attachment":{"type":"text"},"category":{"type":"text"},"currency":{"type":"text"},"date":{"type":"date"},"kind":{"options":["cost","income"],"type":"select"},"milestoneId":{"type":"text"},"recurrence":{"options":["none","weekly","monthly","quarterly","yearly"],"type":"select"},"status":{"options":["planned","approved","paid","cancelled"],"type":"select"},"vendor":{"type":"text"}}})",
             "\u00A4", "#6f8f78"},
            {"time_entry",
             R"({"fields":{"billable":{"type":"bool"},"billableRate":{"type":"number"},"costRate":{"type":"number"},"currency":{"type":"text"},"date":{"type":"date"},"description":{"type":"text"},"hours":{"type":"number"},"person":{"type":"text"}}})",
             "\u25F7", "#6d8299"}}));
}

// A schema that cannot be parsed is replaced by one with just the finance fields. In the second
// case plannedBudget keeps its "text" type and "x" survives, while the spaces go because the
// schema is written out again.
TEST(Step13Finance, ProjectSchemaGainsOnlyMissingFields) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "{\"fields\":{" + kFinanceFields + "}}"},
      {R"({"fields":{"plannedBudget":{"type":"text"}}, "x": 1})",
       "{\"fields\":{" +
           std::string(R"("approvedBudget":{"type":"number"},"baseCurrency":{"type":"text"},)"
                       R"("budgetAlertThreshold":{"type":"number"},)"
                       R"("financeVisibility":{"options":["private","workspace"],"type":"select"},)"
                       R"("openingCash":{"type":"number"},"plannedBudget":{"type":"text"}},"x":1})")},
  };
  for (const auto& [stored, expected] : cases) {
    auto conn = open_at_version(12);
    ASSERT_TRUE(conn->execute("UPDATE types SET schema = ?1 WHERE name = 'project'",
                              {std::string_view(stored)}));
    ASSERT_TRUE(migrate_v13_finance_types(*conn));
    EXPECT_EQ(scalar(*conn, "SELECT schema FROM types WHERE name = 'project'"), expected) << stored;
    // A second run only re-serialises.
    ASSERT_TRUE(migrate_v13_finance_types(*conn));
    // The same expected text as after the first run, so repeating the step neither adds nor resets
    // a field.
    EXPECT_EQ(scalar(*conn, "SELECT schema FROM types WHERE name = 'project'"), expected) << stored;
  }
}

// Without a project type there is nothing to extend: the step must not create one, and must still
// seed the others, for which vendor stands here.
TEST(Step13Finance, NoProjectTypeIsNotAnError) {
  auto conn = open_at_version(12);
  exec(*conn, "DELETE FROM types WHERE name = 'project'");
  ASSERT_TRUE(migrate_v13_finance_types(*conn));
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM types WHERE name = 'project'"), "0");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM types WHERE name = 'vendor'"), "1");
}

}  // namespace
}  // namespace corvane::db
