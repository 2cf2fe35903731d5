// The two planning rules an edit sets off, and the lookups they use: a
// recurring task or issue that becomes done gets its next occurrence, and the
// unfinished work of a completed cycle moves to its project's next planned
// cycle.
//
// All of these run on the caller's connection inside the edit's transaction
// and never commit; an error makes the caller roll the whole edit back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/sqlite.h"
#include "objects/object.h"
#include "objects/store_error.h"

namespace corvane::objects {

// Whether `status`, trimmed and with ASCII letters lower-cased, is one of
// done, closed, merged, complete, resolved, canceled, archived, released,
// completed, cancelled.
bool is_done_status(std::string_view status);

// The parent of object `id` (the `to_id` of its `in` relation), or none.
sqlite::Result<std::optional<std::string>> parent_of(sqlite::Connection& conn, std::string_view id);

// SQLite's date(base, modifier) as YYYY-MM-DD, or none when SQLite cannot
// read the base or the modifier (it answers NULL).
sqlite::Result<std::optional<std::string>> sql_date_add(sqlite::Connection& conn,
                                                        std::string_view base,
                                                        std::string_view modifier);

// The project's next planned cycle after `cycle_id`: among its other live
// (neither archived nor trashed) `cycle` children whose status is "planned" or
// missing, the earliest `startDate` (missing sorts last), then the earliest
// created. None when there is no such cycle.
sqlite::Result<std::optional<std::string>> next_planned_cycle(sqlite::Connection& conn,
                                                              std::string_view project_id,
                                                              std::string_view cycle_id);

// When a task or issue turns from a status that is not done to a done one
// (other than canceled, cancelled, archived) and its `recurrence` is exactly
// daily, weekly or monthly: creates the next occurrence with the same type,
// title, content and parent, props copied with status "triage", `due` moved on
// by a day, 7 days or a month (from today when `due` is missing or not text)
// and `completedDate` removed. A `due` text SQLite cannot read as a date leaves
// the edit as it is and creates nothing.
StoreResult<void> roll_over_recurring_task(sqlite::Connection& conn, std::string_view props_before,
                                           const Object& edited);

// When a cycle's status becomes exactly "completed": the task and issue
// children of its project whose `cycleId` is the cycle and whose status is not
// done move to next_planned_cycle (props rewritten, updated_at raised to
// max(now, old + 1), a local history entry each). Nothing without a project
// or a next cycle.
StoreResult<void> roll_over_completed_cycle(sqlite::Connection& conn, std::string_view props_before,
                                            const Object& edited);

}  // namespace corvane::objects
