// Step 11: planning types, planning fields, and project milestones that older
// releases kept in props turned into milestone objects.
#include <string>
#include <variant>

#include "db/data_steps.h"
#include "objects/store.h"

namespace corvane::db {
namespace {

// Adds the planning types and fields and converts milestones kept in project props into objects.
// migrate_v11_planning_types opens a transaction or savepoint, run_step does the work inside it,
// and collect_legacy_milestones hands it the old entries as a plain list. The order matters: the
// milestone type is seeded before objects of that type are created, and the entries are read
// before `_milestones` is removed from the props.
std::vector<SeedType> planning_types() {
  return {
      {"milestone",
       {{"status", select_field({"planned", "in-progress", "completed"})},
        {"targetDate", plain_field("date")},
        {"owner", plain_field("text")}},
       "\U0001F3AF",
       "#8b5cf6"},
      {"cycle",
       {{"status", select_field({"planned", "active", "completed"})},
        {"startDate", plain_field("date")},
        {"targetDate", plain_field("date")},
        {"capacity", plain_field("number")}},
       "\U0001F504",
       "#0ea5e9"},
      {"release",
       {{"status", select_field({"planned", "ready", "released"})},
        {"targetDate", plain_field("date")},
        {"version", plain_field("text")}},
       "\U0001F680",
       "#10b981"},
  };
}

struct LegacyMilestone {
  std::string project_id;
  std::string title;
  bool done = false;
};

// A database error ends the collection, while props that do not parse, a `_milestones` that is
// missing or not an array, and entries without a text title are passed over, so one odd project
// does not stop the migration.
sqlite::Result<std::vector<LegacyMilestone>> collect_legacy_milestones(sqlite::Connection& conn) {
  std::vector<LegacyMilestone> found;
  auto stmt = conn.prepare_cached("SELECT id, props FROM objects WHERE type = 'project'");
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    auto id = stmt->row().get_text(0);
    if (!id) return std::unexpected(id.error());
    auto props = stmt->row().get_text(1);
    if (!props) return std::unexpected(props.error());
    auto parsed = json::parse(*props);
    if (!parsed) continue;
    const json::Value* list = parsed->find("_milestones");
    if (list == nullptr || !list->is_array()) continue;
    for (const json::Value& entry : list->as_array()) {
      const json::Value* title = entry.find("title");
      if (title == nullptr || !title->is_string()) continue;
      const json::Value* done = entry.find("done");
      // Only a JSON true counts as done: a missing `done`, the number 1 or the text "true" all
      // give false.
      found.push_back({*id, title->as_string(), done != nullptr && done->is_bool() && done->as_bool()});
    }
  }
  return found;
}

sqlite::Result<void> run_step(sqlite::Connection& conn) {
  for (const SeedType& seed : planning_types()) {
    if (auto r = seed_type(conn, seed.name, seed.fields, seed.icon, seed.color); !r) return r;
  }

  const FieldList work_item_fields = {
      {"milestoneId", plain_field("text")},
      {"cycleId", plain_field("text")},
      {"releaseId", plain_field("text")},
      {"actualEffort", plain_field("number")},
  };
  for (std::string_view type : {"task", "issue"}) {
    if (auto r = add_missing_type_fields(conn, schema_by_name(type), work_item_fields); !r) return r;
  }
  const TypeSchemaStatements project{"SELECT schema FROM types WHERE name = 'project'",
                                     "UPDATE types SET schema = ?1 WHERE name = 'project'",
                                     std::nullopt};
  auto r = add_missing_type_fields(
      conn, project,
      {{"health", select_field({"on-track", "at-risk", "off-track"})},
       {"updateCadence", select_field({"none", "weekly", "biweekly", "monthly"})}});
  if (!r) return r;

  // The project query is read to its end before any object is created, so no
  // cursor on `objects` is open while rows are inserted.
  auto milestones = collect_legacy_milestones(conn);
  if (!milestones) return std::unexpected(milestones.error());
  for (const LegacyMilestone& m : *milestones) {
    // Both values are among the `status` options that planning_types gives the milestone type. The
    // old flag has two states, so "in-progress" does not come out of a conversion.
    const std::string_view props = m.done ? R"({"status":"completed"})" : R"({"status":"planned"})";
    auto created = objects::create_object(conn, "milestone", m.title, std::nullopt, props,
                                          std::string_view(m.project_id));
    if (!created) return std::unexpected(created.error());
  }

  // SQLite's json_remove raises an error on malformed JSON, which would fail the whole step, so
  // json_valid filters those rows out. A project without the key is no error.
  auto dropped = conn.execute(
      "UPDATE objects SET props = json_remove(props, '$._milestones') WHERE type = 'project' AND "
      "json_valid(props)");
  if (!dropped) return std::unexpected(dropped.error());
  return {};
}

}  // namespace

sqlite::Result<void> migrate_v11_planning_types(sqlite::Connection& conn) {
  // Without one unit around it, a failure after some milestones were created
  // would leave them behind while `_milestones` is still in the props, and the
  // next run would convert those entries a second time.
  std::variant<std::monostate, sqlite::Transaction, sqlite::Savepoint> unit;
  // SQLite refuses BEGIN inside an open transaction, so a caller that already has one gets a
  // savepoint, and its own commit then decides whether the work lasts.
  if (conn.in_transaction()) {
    auto sp = sqlite::Savepoint::begin(conn, "migrate_v11");
    if (!sp) return std::unexpected(sp.error());
    unit.emplace<sqlite::Savepoint>(std::move(*sp));
  } else {
    // Immediate mode takes the write lock at the start, so a competing writer shows up here and
    // not halfway through, when the first write would need the lock.
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    unit.emplace<sqlite::Transaction>(std::move(*tx));
  }
  // An error returns before the commit or release below is reached.
  if (auto r = run_step(conn); !r) return r;
  if (auto* tx = std::get_if<sqlite::Transaction>(&unit)) return tx->commit();
  // The branches above either return or fill `unit`, so it holds a savepoint whenever it holds no
  // transaction, and std::get cannot throw.
  return std::get<sqlite::Savepoint>(unit).release();
}

}  // namespace corvane::db
