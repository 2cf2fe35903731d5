// Step 13: finance types and the project's finance fields.
#include <string>

#include "db/data_steps.h"

namespace corvane::db {
namespace {

// The order of the fields here does not reach the database, because seed_type writes them with
// sorted keys; the order of the select options does. `vendor` and `milestoneId` in financial_entry
// are plain text, so the schema itself ties them to no other object.
std::vector<SeedType> finance_types() {
  return {
      {"financial_entry",
       {{"kind", select_field({"cost", "income"})},
        {"amount", plain_field("number")},
        {"currency", plain_field("text")},
        {"date", plain_field("date")},
        {"category", plain_field("text")},
        {"vendor", plain_field("text")},
        {"attachment", plain_field("text")},
        {"recurrence", select_field({"none", "weekly", "monthly", "quarterly", "yearly"})},
        {"status", select_field({"planned", "approved", "paid", "cancelled"})},
        {"milestoneId", plain_field("text")}},
       "\u00A4",
       "#6f8f78"},
      {"time_entry",
       {{"date", plain_field("date")},
        {"person", plain_field("text")},
        {"hours", plain_field("number")},
        {"billable", plain_field("bool")},
        {"billableRate", plain_field("number")},
        {"costRate", plain_field("number")},
        {"currency", plain_field("text")},
        {"description", plain_field("text")}},
       "\u25F7",
       "#6d8299"},
      {"vendor",
       {{"email", plain_field("text")},
        {"url", plain_field("text")},
        {"taxId", plain_field("text")},
        {"category", plain_field("text")}},
       "\u25A3",
       "#8a7d70"},
  };
}

}  // namespace

// Treats the two halves differently: a finance type that already exists is left whole by
// seed_type, while `project` has the missing fields merged into its schema. The first error ends
// the step, and types seeded before it stay unless the caller rolls back.
sqlite::Result<void> migrate_v13_finance_types(sqlite::Connection& conn) {
  for (const SeedType& seed : finance_types()) {
    if (auto r = seed_type(conn, seed.name, seed.fields, seed.icon, seed.color); !r) return r;
  }
  // The name is written into the SQL, so std::nullopt keeps a second value from being bound.
  const TypeSchemaStatements project{"SELECT schema FROM types WHERE name = 'project'",
                                     "UPDATE types SET schema = ?1 WHERE name = 'project'",
                                     std::nullopt};
  // A project schema that already defines `baseCurrency` keeps that definition and gains only the
  // other five. With no `project` row this succeeds without writing.
  return add_missing_type_fields(
      conn, project,
      {{"baseCurrency", plain_field("text")},
       {"plannedBudget", plain_field("number")},
       {"approvedBudget", plain_field("number")},
       {"openingCash", plain_field("number")},
       {"budgetAlertThreshold", plain_field("number")},
       {"financeVisibility", select_field({"private", "workspace"})}});
}

}  // namespace corvane::db
