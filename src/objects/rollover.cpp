/*
 * Reacts to an edit by comparing the props text from before it with the edited object, so that
 * work is done only when a status crosses into its finished state. Both roll-over functions pass
 * through a series of early returns that count as success, and reach their writes only when every
 * condition holds. The recurring path derives new props from the edited ones and creates one
 * object; the cycle path picks a target cycle, collects the rewritten props of the tasks and
 * issues to move, then updates them and records history. Single-value lookups share one helper,
 * and SQLite does the date arithmetic.
 */
#include "objects/rollover.h"

#include <array>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "common/text.h"
#include "objects/history.h"
#include "objects/store.h"

namespace corvane::objects {

namespace {

// Entries must be lower case, because is_done_status lower-cases its input and then compares
// exactly.
constexpr std::array<std::string_view, 10> kDoneStatuses = {
    "done",     "closed",   "merged",   "complete",  "resolved",
    "canceled", "archived", "released", "completed", "cancelled"};

// Statuses that end a task without finishing it: no next occurrence.
constexpr std::array<std::string_view, 3> kAbandonedStatuses = {"canceled", "cancelled",
                                                                "archived"};

// `name` is matched exactly against the `recurrence` member, and `step` is handed to SQLite's
// date() as its modifier.
struct Recurrence {
  std::string_view name;
  std::string_view step;
};
// SQLite carries a day that the target month lacks into the following month: 2023-01-31 with "+1
// month" becomes 2023-03-03.
constexpr std::array<Recurrence, 3> kRecurrences = {
    {{"daily", "+1 day"}, {"weekly", "+7 days"}, {"monthly", "+1 month"}}};

// Props text parsed; text that does not parse counts as null (no members).
json::Value parse_or_null(std::string_view text) {
  auto parsed = json::parse(text);
  return parsed ? std::move(*parsed) : json::Value();
}

// The member `key` when it is a string, else the empty text.
std::string_view string_member(const json::Value& props, std::string_view key) {
  const json::Value* v = props.find(key);
  // The view points into `props`, so the parsed value must outlive it. A number, null or missing
  // member gives the empty text, which is no done status.
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

template <class T>
bool contains(const T& list, std::string_view word) {
  for (auto w : list) {
    if (w == word) return true;
  }
  return false;
}

// Reads only the first column of the first row. No row and a NULL column both come back as none,
// while a failing prepare, bind or step comes back as an error, so callers have to test the two
// levels separately.
sqlite::Result<std::optional<std::string>> optional_text_row(sqlite::Connection& conn,
                                                             std::string_view sql,
                                                             sqlite::Params params) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::optional<std::string>{};
  return stmt->row().get_opt_text(0);
}

}  // namespace

bool is_done_status(std::string_view status) {
  return contains(kDoneStatuses, common::ascii_lower(common::trim(status)));
}

sqlite::Result<std::optional<std::string>> parent_of(sqlite::Connection& conn,
                                                     std::string_view id) {
  return optional_text_row(
      conn, "SELECT to_id FROM relations WHERE from_id = ?1 AND kind = 'in' LIMIT 1", {id});
}

sqlite::Result<std::optional<std::string>> sql_date_add(sqlite::Connection& conn,
                                                        std::string_view base,
                                                        std::string_view modifier) {
  // The result drops any time of day, and a base of "now" stands for the current date in UTC.
  return optional_text_row(conn, "SELECT date(?1, ?2)", {base, modifier});
}

// A missing start date is replaced by 9999-12-31 for sorting; dates written as YYYY-MM-DD sort
// correctly as plain text.
sqlite::Result<std::optional<std::string>> next_planned_cycle(sqlite::Connection& conn,
                                                              std::string_view project_id,
                                                              std::string_view cycle_id) {
  // Archived and trashed cycles are left out: moving unfinished work into a
  // cycle the user has put away would hide it.
  return optional_text_row(
      conn,
      "SELECT o.id FROM objects o JOIN relations r ON r.from_id=o.id AND r.kind='in'\n"
      "         WHERE r.to_id=?1 AND o.type='cycle' AND o.id!=?2\n"
      "           AND o.archived_at IS NULL AND o.trashed_at IS NULL\n"
      "           AND COALESCE(json_extract(o.props,'$.status'),'planned')='planned'\n"
      "         ORDER BY COALESCE(json_extract(o.props,'$.startDate'),'9999-12-31'), "
      "o.created_at LIMIT 1",
      {project_id, cycle_id});
}

StoreResult<void> roll_over_recurring_task(sqlite::Connection& conn, std::string_view props_before,
                                           const Object& edited) {
  if (edited.type != "task" && edited.type != "issue") return {};
  const json::Value old_props = parse_or_null(props_before);
  json::Value new_props = parse_or_null(edited.props);
  const std::string new_status =
      common::ascii_lower(common::trim(string_member(new_props, "status")));
  if (is_done_status(string_member(old_props, "status")) || !is_done_status(new_status) ||
      contains(kAbandonedStatuses, new_status)) {
    return {};
  }

  const json::Value* recurrence = new_props.find("recurrence");
  if (recurrence == nullptr || !recurrence->is_string()) return {};
  // Stays empty when no name matches, which marks a recurrence without a rule.
  std::string_view step;
  for (const auto& r : kRecurrences) {
    if (recurrence->as_string() == r.name) step = r.step;
  }
  if (step.empty()) return {};

  const json::Value* due = new_props.find("due");
  // Copied into a string of its own, so it does not depend on `due`, which points into the props
  // changed below.
  const std::string base = due != nullptr && due->is_string() ? due->as_string() : "now";
  auto next_due = sql_date_add(conn, base, step);
  if (!next_due) return std::unexpected(StoreError::from(next_due.error()));
  // A due text that is not a date cannot be moved on; the task is still
  // completed, it only gets no next occurrence.
  if (!*next_due) return {};

  // From here on `new_props` turns into the next occurrence's props; `recurrence` and `due` point
  // into it and must not be read after these changes.
  json::Object& members = new_props.as_object();
  members.collapse_duplicates();
  // "triage" is not a done status and `recurrence` is kept, so completing the new occurrence can
  // set off another one. A weekly task due 2024-03-28 is followed by one due 2024-04-04.
  members.set("status", "triage");
  members.set("due", std::move(**next_due));
  members.erase("completedDate");
  const std::string props = json::write(new_props, {.pretty = false, .sort_keys = true});

  auto parent = parent_of(conn, edited.id);
  if (!parent) return std::unexpected(StoreError::from(parent.error()));
  std::optional<std::string_view> parent_id;
  // Only a view of the text held by `parent`, which therefore has to stay alive until
  // create_object returns.
  if (*parent) parent_id = **parent;
  auto created = create_object(conn, edited.type, edited.title, edited.content, props, parent_id);
  if (!created) return std::unexpected(StoreError::from(created.error()));
  return {};
}

StoreResult<void> roll_over_completed_cycle(sqlite::Connection& conn, std::string_view props_before,
                                            const Object& edited) {
  if (edited.type != "cycle") return {};
  const json::Value new_props = parse_or_null(edited.props);
  const json::Value old_props = parse_or_null(props_before);
  const json::Value* now_status = new_props.find("status");
  const json::Value* was_status = old_props.find("status");
  // Compares exactly, unlike is_done_status: "Completed" or "done" on a cycle moves nothing.
  auto is_completed = [](const json::Value* v) {
    return v != nullptr && v->is_string() && v->as_string() == "completed";
  };
  // Saving an already completed cycle again stops here, so its tasks are not moved a second time.
  if (!is_completed(now_status) || is_completed(was_status)) return {};

  auto project = parent_of(conn, edited.id);
  if (!project) return std::unexpected(StoreError::from(project.error()));
  if (!*project) return {};
  auto next = next_planned_cycle(conn, **project, edited.id);
  if (!next) return std::unexpected(StoreError::from(next.error()));
  if (!*next) return {};

  // Every candidate is read and decided before the first write, so the
  // statement never walks rows that change under it.
  std::vector<std::pair<std::string, std::string>> moves;
  {
    // Done statuses are not filtered in the SQL, since the trimming and lower-casing of
    // is_done_status is applied to each row below.
    auto stmt = conn.prepare_cached(
        "SELECT o.id, o.props FROM objects o JOIN relations r ON r.from_id=o.id AND r.kind='in'\n"
        "             WHERE r.to_id=?1 AND o.type IN ('task','issue') AND "
        "json_extract(o.props,'$.cycleId')=?2");
    if (!stmt) return std::unexpected(StoreError::from(stmt.error()));
    if (auto b = stmt->bind({std::string_view(**project), std::string_view(edited.id)}); !b) {
      return std::unexpected(StoreError::from(b.error()));
    }
    for (;;) {
      auto has = stmt->step();
      if (!has) return std::unexpected(StoreError::from(has.error()));
      if (!*has) break;
      auto id = stmt->row().get_text(0);
      if (!id) return std::unexpected(StoreError::from(id.error()));
      auto props_text = stmt->row().get_text(1);
      if (!props_text) return std::unexpected(StoreError::from(props_text.error()));
      json::Value props = parse_or_null(*props_text);
      // The object test guards the as_object() calls that follow.
      if (is_done_status(string_member(props, "status")) || !props.is_object()) continue;
      props.as_object().collapse_duplicates();
      // `**next` is copied, not moved from, because each further row needs the same cycle id.
      props.as_object().set("cycleId", **next);
      moves.emplace_back(std::move(*id), json::write(props, {.pretty = false, .sort_keys = true}));
    }
  }

  for (const auto& [id, props] : moves) {
    // Makes updated_at grow strictly even when the clock stands still or runs back: with 1000
    // stored, a clock at 900 gives 1001 and one at 5000 gives 5000.
    auto updated = conn.execute(
        "UPDATE objects SET props = ?2, updated_at = MAX(?3, updated_at + 1) WHERE id = ?1",
        {std::string_view(id), std::string_view(props), common::now_ms()});
    if (!updated) return std::unexpected(StoreError::from(updated.error()));
    // Read back after the update so that the history entry gets the stored row, including the
    // updated_at that SQL worked out.
    auto moved = get_object(conn, id);
    if (!moved) return std::unexpected(StoreError::from(moved.error()));
    if (!*moved) return std::unexpected(StoreError::not_found());
    if (auto recorded = record_history_entry(conn, **moved, HistorySource::Local, std::nullopt);
        !recorded) {
      return std::unexpected(StoreError::from(recorded.error()));
    }
  }
  return {};
}

}  // namespace corvane::objects
