// The migration table and the code steps that the database folder defines
// itself. Internal to src/db and its tests; the rest of the program goes
// through open_database / run_migrations in database.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/sqlite.h"
#include "db/database.h"

namespace corvane::db {

using CodeStep = sqlite::Result<void> (*)(sqlite::Connection&);

// One step of the table: either an SQL batch (run statement by statement in
// one call) or a routine on the connection. Exactly one of the two is set.
struct Migration {
  std::string_view sql;
  CodeStep code = nullptr;
};

// Entry i brings a file from version i to version i + 1.
extern const std::array<Migration, kSchemaVersion> MIGRATIONS;

// Step 17: rebuilds the change-feed triggers, prunes the feed, strips the
// hidden props member from stored events and history, keeps the 30 newest
// history entries per object and compacts the file.
// REQUIRES: no transaction is open on `conn` (the step ends with VACUUM).
sqlite::Result<void> migrate_v17_integration_triggers(sqlite::Connection& conn);

// Steps 23, 24 and 30: add the fields `tags` (task, issue, project),
// `startDate` (issue) and `tags` (note) where a schema lacks them.
sqlite::Result<void> migrate_v23_work_item_tags(sqlite::Connection& conn);
sqlite::Result<void> migrate_v24_issue_start_date(sqlite::Connection& conn);
sqlite::Result<void> migrate_v30_note_tags(sqlite::Connection& conn);

// Step 27: rewrites references to workspace media files in every object's
// content and props to "media/<file name>". updated_at is left as it is.
sqlite::Result<void> migrate_v27_media_references(sqlite::Connection& conn);

// The pure rewrite behind step 27: the text with each qualifying reference
// replaced by "media/<uuid>.<ext>", or nullopt when nothing needs rewriting.
std::optional<std::string> normalize_media_references(std::string_view text);

// Step 28: stores the content of every object still held as a document tree
// as markdown. updated_at, title and props are left as they are.
sqlite::Result<void> migrate_v28_content_to_markdown(sqlite::Connection& conn);

// Step 29: adds the history columns source, writer and session_start where
// missing; repeatable.
sqlite::Result<void> migrate_v29_history_columns(sqlite::Connection& conn);

}  // namespace corvane::db
