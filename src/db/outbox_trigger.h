// The trigger that copies every change event into the sync outbox, as this
// program keeps it beside the numbered schema steps: it stores the event's
// time as whole milliseconds (SQLite's CAST to INTEGER: a real cut toward
// zero), so that a change row another program wrote with a real or text time
// leaves an outbox entry every reader takes. open_database puts it in place
// of the trigger of schema step 22 wherever a file has another text; the
// schema version does not move, and other releases keep working with it.
#pragma once

#include <string_view>

#include "common/sqlite.h"

namespace corvane::db {

inline constexpr std::string_view kOutboxTriggerName = "sync_outbox_integration_event";

// The trigger's statement, as sqlite_master keeps it.
inline constexpr std::string_view kOutboxTriggerSql =
    "CREATE TRIGGER sync_outbox_integration_event AFTER INSERT ON integration_events BEGIN\n"
    "  INSERT OR IGNORE INTO sync_outbox\n"
    "    (event_id, operation_id, event, object_id, object_type, occurred_at, payload)\n"
    "  VALUES (new.id,\n"
    "          COALESCE((SELECT value FROM sync_state WHERE key = 'device_id'), 'pending')\n"
    "            || ':event:' || new.id,\n"
    "          new.event, new.object_id, new.object_type, CAST(new.occurred_at AS INTEGER), new.payload);\n"
    "END";

// Replaces the trigger when the file is at kSchemaVersion (db/database.h),
// has it and holds another text for it, in one transaction; otherwise leaves
// the file as it is. Returns the first failure.
// REQUIRES: the file has the schema_version table; no transaction is open.
sqlite::Result<void> ensure_outbox_trigger(sqlite::Connection& conn);

}  // namespace corvane::db
