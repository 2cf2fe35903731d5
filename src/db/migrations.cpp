// The 38 schema steps in order. SQL steps are kept here as the batches they
// run; code steps live in their own files.
#include "db/migrations.h"

#include "db/data_steps.h"

namespace corvane::db {
namespace {

// Icons of the built-in types, spelled as escapes so that the variation
// selectors that some of them carry stay visible in the source.
#define ICON_NOTE "\U0001F4DD"              // memo
// These are macros rather than constants because the seed steps below splice them between
// neighbouring string literals, and the compiler joins only literals.
#define ICON_TASK "\u2705"                  // check mark button
// The trailing U+FE0F asks for the colour emoji form of a character that may otherwise be drawn as
// plain text. It is part of the stored icon, so a comparison with the bare U+2611 does not match.
#define ICON_TODO "\u2611\uFE0F"            // ballot box with check
#define ICON_PROJECT "\U0001F4C1"           // file folder
#define ICON_SPACE "\U0001F310"             // globe with meridians
#define ICON_FOLDER "\U0001F4C2"            // open file folder
#define ICON_DASHBOARD "\U0001F4CA"         // bar chart
#define ICON_BOOKMARK "\U0001F516"          // bookmark
#define ICON_ISSUE "\U0001F41E"             // lady beetle
#define ICON_WHITEBOARD "\u25C7"            // white diamond
#define ICON_ACTIVITY "\U0001F5D2\uFE0F"    // spiral notepad

// objects_fts is an external-content index: it holds the search terms but reads title and content
// back from objects by rowid, so the three triggers have to keep the two in step. An FTS5 'delete'
// row must repeat exactly the values that were indexed, which is why it passes the old ones; other
// values would leave stale terms behind. The update trigger therefore removes the old text first
// and then adds the new.
constexpr std::string_view kStep1 = R"sql(
CREATE TABLE objects (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '{}',
  props TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER,
  updated_at INTEGER,
  archived_at INTEGER
);
CREATE TABLE relations (
  from_id TEXT,
  to_id TEXT,
  kind TEXT,
  PRIMARY KEY (from_id, to_id, kind)
);
CREATE TABLE types (
  name TEXT PRIMARY KEY,
  schema TEXT NOT NULL DEFAULT '{}',
  icon TEXT,
  color TEXT
);
CREATE TABLE history (
  object_id TEXT,
  ts INTEGER,
  patch TEXT
);
CREATE VIRTUAL TABLE objects_fts USING fts5 (
  title,
  content,
  content='objects',
  content_rowid='rowid'
);
CREATE TRIGGER objects_ai AFTER INSERT ON objects BEGIN
  INSERT INTO objects_fts(rowid, title, content) VALUES (new.rowid, new.title, new.content);
END;
CREATE TRIGGER objects_ad AFTER DELETE ON objects BEGIN
  INSERT INTO objects_fts(objects_fts, rowid, title, content)
    VALUES ('delete', old.rowid, old.title, old.content);
END;
CREATE TRIGGER objects_au AFTER UPDATE ON objects BEGIN
  INSERT INTO objects_fts(objects_fts, rowid, title, content)
    VALUES ('delete', old.rowid, old.title, old.content);
  INSERT INTO objects_fts(rowid, title, content) VALUES (new.rowid, new.title, new.content);
END;
)sql";

// The primary key of relations starts with from_id, so it cannot serve a search by to_id; the
// first index does that. OR IGNORE keeps a type row that already has the name, along with its
// schema, icon and colour. The raw literals are broken off around each icon and join into plain
// SQL: the first row becomes ('note', '{"fields":{}}', '<memo icon>', '#6b7280').
constexpr std::string_view kStep2 =
    "CREATE INDEX IF NOT EXISTS idx_relations_to_kind ON relations(to_id, kind);"
    "CREATE INDEX IF NOT EXISTS idx_relations_from_kind ON relations(from_id, kind);"
    "CREATE INDEX IF NOT EXISTS idx_objects_type_updated ON objects(type, updated_at);"
    "INSERT OR IGNORE INTO types (name, schema, icon, color) VALUES "
    R"(('note', '{"fields":{}}', ')" ICON_NOTE R"(', '#6b7280'), )"
    R"(('task', '{"fields":{"status":{"type":"select","options":["todo","doing","done"]},)"
    R"("due":{"type":"date"},"priority":{"type":"select","options":["low","med","high"]}}}', ')"
    ICON_TASK R"(', '#3b82f6'), )"
    R"(('todo', '{"fields":{"done":{"type":"bool"}}}', ')" ICON_TODO R"(', '#10b981'), )"
    R"(('project', '{"fields":{"status":{"type":"select","options":["active","paused","done"]},)"
    R"("due":{"type":"date"}}}', ')" ICON_PROJECT R"(', '#f59e0b'), )"
    R"(('space', '{"fields":{}}', ')" ICON_SPACE R"(', '#8b5cf6'), )"
    R"(('folder', '{"fields":{}}', ')" ICON_FOLDER R"(', '#eab308'), )"
    R"(('dashboard', '{"fields":{}}', ')" ICON_DASHBOARD R"(', '#ef4444');)";

// A bookmark row that is already there is kept with whatever schema it has, so step 4 can still
// meet the array form after this step has run.
constexpr std::string_view kStep3 =
    "INSERT OR IGNORE INTO types (name, schema, icon, color) VALUES "
    R"(('bookmark', '{"fields":{"url":{"type":"text"}}}', ')" ICON_BOOKMARK R"(', '#0ea5e9');)";

// The repair replaces a bookmark schema whose fields were stored as an array
// (an older form) with the object form of step 3.
constexpr std::string_view kStep4 =
    "ALTER TABLE objects ADD COLUMN trashed_at INTEGER;"
    R"(UPDATE types SET schema = '{"fields":{"url":{"type":"text"}}}' )"
    R"(WHERE name = 'bookmark' AND schema LIKE '%"fields":[%';)"
    "UPDATE objects SET trashed_at = updated_at, props = json_remove(props, '$.trashed') "
    "WHERE json_valid(props) AND json_extract(props, '$.trashed') = 1;";

// SQLite cannot add a primary key column with ALTER TABLE, so the table is rebuilt under another
// name and renamed. Copying in ts order makes the new ids rise with time for the old entries, with
// those that have no ts first. AUTOINCREMENT keeps the id of a deleted entry from being used
// again. The index is made last, on the renamed table, and gives an object's entries newest first.
// Step 36 refers to history(id), so the column must keep its name and its key.
constexpr std::string_view kStep5 = R"sql(
CREATE TABLE history_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  object_id TEXT,
  ts INTEGER,
  patch TEXT
);
INSERT INTO history_new (object_id, ts, patch) SELECT object_id, ts, patch FROM history ORDER BY ts ASC;
DROP TABLE history;
ALTER TABLE history_new RENAME TO history;
CREATE INDEX idx_history_object_ts ON history(object_id, ts DESC);
)sql";

// The due and priority fields match those of task in step 2, but the status list is separate: step
// 36 extends the list of task and leaves this one alone.
constexpr std::string_view kStep6 =
    "INSERT OR IGNORE INTO types (name, schema, icon, color) VALUES "
    R"(('issue', '{"fields":{"status":{"type":"select","options":["open","in-progress","resolved","closed"]},)"
    R"("due":{"type":"date"},"priority":{"type":"select","options":["low","med","high"]}}}', ')"
    ICON_ISSUE R"(', '#dc2626');)";

// Each write to objects adds a feed row in the same transaction, so the two are kept or rolled
// back together. Two rules follow for writers: updated_at must be set, since occurred_at is NOT
// NULL, and props must be valid JSON on insert and update, since json() raises an error otherwise
// and the write fails. json() also nests props as an object instead of a quoted string. A delete
// event carries the title only, and its time is the row's last updated_at. Step 17 rebuilds these
// triggers.
constexpr std::string_view kStep12 = R"sql(
CREATE TABLE integration_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  event TEXT NOT NULL,
  object_id TEXT NOT NULL,
  object_type TEXT NOT NULL,
  occurred_at INTEGER NOT NULL,
  payload TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX idx_integration_events_cursor ON integration_events(id);
CREATE TRIGGER integration_objects_insert AFTER INSERT ON objects BEGIN
  INSERT INTO integration_events(event, object_id, object_type, occurred_at, payload)
    VALUES ('object.created', new.id, new.type, new.updated_at,
            json_object('title', new.title, 'props', json(new.props)));
END;
CREATE TRIGGER integration_objects_update AFTER UPDATE ON objects BEGIN
  INSERT INTO integration_events(event, object_id, object_type, occurred_at, payload)
    VALUES ('object.updated', new.id, new.type, new.updated_at,
            json_object('title', new.title, 'props', json(new.props)));
END;
CREATE TRIGGER integration_objects_delete AFTER DELETE ON objects BEGIN
  INSERT INTO integration_events(event, object_id, object_type, occurred_at, payload)
    VALUES ('object.deleted', old.id, old.type, old.updated_at, json_object('title', old.title));
END;
)sql";

// Both times are NOT NULL without a default, so an insert has to supply them; the definition falls
// back to an empty JSON object. The index serves listings with the latest change first.
constexpr std::string_view kStep14 = R"sql(
CREATE TABLE data_sources (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  definition TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_data_sources_updated ON data_sources(updated_at DESC);
)sql";

constexpr std::string_view kStep16 =
    "INSERT OR IGNORE INTO types (name, schema, icon, color) VALUES "
    R"(('whiteboard', '{"fields":{}}', ')" ICON_WHITEBOARD R"(', '#ff8a3d');)";

// One value per key. The outbox trigger of step 22 and the copy made in that step read the key
// 'device_id' here, so this table has to exist before them.
constexpr std::string_view kStep18 =
    "CREATE TABLE sync_state ( key TEXT PRIMARY KEY, value TEXT NOT NULL );";

// There is no foreign key to objects because a tombstone has to outlast the object it stands for.
// The primary key allows one per object, so recording a second deletion must replace or skip the
// first.
constexpr std::string_view kStep19 =
    "CREATE TABLE sync_tombstones ( object_id TEXT PRIMARY KEY, deleted_at INTEGER NOT NULL );";

// Relations that existed before this step get creation time 0, so that any
// tombstone wins over them.
constexpr std::string_view kStep20 = R"sql(
CREATE TABLE sync_relation_state (
  from_id TEXT NOT NULL,
  to_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (from_id, to_id, kind)
);
CREATE TABLE sync_relation_tombstones (
  from_id TEXT NOT NULL,
  to_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  deleted_at INTEGER NOT NULL,
  PRIMARY KEY (from_id, to_id, kind)
);
INSERT OR IGNORE INTO sync_relation_state (from_id, to_id, kind, created_at)
  SELECT from_id, to_id, kind, 0 FROM relations;
)sql";

// The key is the pair, so several versions of one plugin can be registered side by side, and
// nothing in the table limits how many of them share a state. A row inserted without these columns
// starts unverified and 'disabled'.
constexpr std::string_view kStep21 = R"sql(
CREATE TABLE plugin_registry (
  plugin_id TEXT NOT NULL,
  version TEXT NOT NULL,
  source TEXT NOT NULL,
  install_path TEXT NOT NULL,
  manifest TEXT NOT NULL,
  verified INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'disabled',
  last_error TEXT,
  installed_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (plugin_id, version)
);
CREATE INDEX idx_plugin_registry_state ON plugin_registry(plugin_id, state);
)sql";

// Carries the feed on: a write to objects fires the feed trigger, whose row fires this one.
// operation_id joins the device id and the event id, so event 42 on device abc gives
// 'abc:event:42', or 'pending:event:42' while sync_state has no device_id. The unique index skips
// rows without an event_id, so many of those may exist, while OR IGNORE drops a repeated event.
// The last statement copies the events recorded before the trigger existed. A change to the
// trigger belongs in kOutboxTriggerSql, which ensure_outbox_trigger puts in place of this text.
constexpr std::string_view kStep22 = R"sql(
CREATE TABLE sync_outbox (
  event_id INTEGER,
  operation_id TEXT PRIMARY KEY,
  event TEXT NOT NULL,
  object_id TEXT,
  object_type TEXT NOT NULL,
  occurred_at INTEGER NOT NULL,
  payload TEXT NOT NULL DEFAULT '{}',
  attempts INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'pending',
  last_attempt_at INTEGER,
  acknowledged_at INTEGER
);
CREATE UNIQUE INDEX idx_sync_outbox_event ON sync_outbox(event_id) WHERE event_id IS NOT NULL;
CREATE INDEX idx_sync_outbox_pending ON sync_outbox(state, occurred_at, operation_id);
CREATE TRIGGER sync_outbox_integration_event AFTER INSERT ON integration_events BEGIN
  INSERT OR IGNORE INTO sync_outbox
    (event_id, operation_id, event, object_id, object_type, occurred_at, payload)
  VALUES (new.id,
          COALESCE((SELECT value FROM sync_state WHERE key = 'device_id'), 'pending')
            || ':event:' || new.id,
          new.event, new.object_id, new.object_type, new.occurred_at, new.payload);
END;
INSERT OR IGNORE INTO sync_outbox
  (event_id, operation_id, event, object_id, object_type, occurred_at, payload)
SELECT id,
       COALESCE((SELECT value FROM sync_state WHERE key = 'device_id'), 'pending')
         || ':event:' || id,
       event, object_id, object_type, occurred_at, payload
FROM integration_events;
)sql";

// The JSON is split over several literals and must still join into one valid value. The types
// table has no check on schema, so an unbalanced brace would be stored without an error.
constexpr std::string_view kStep25 =
    "INSERT OR IGNORE INTO types (name, schema, icon, color) VALUES "
    R"(('activity_entry', '{"fields":{"activityType":{"type":"select","options":)"
    R"(["note","current_step","next_step","client_response","decision"]},)"
    R"("dueDate":{"type":"date"}}}', ')" ICON_ACTIVITY R"(', '#a3852c');)";

// SQLite accepts a NOT NULL column in ADD COLUMN only with a non-null default. Plugins already
// registered therefore start at 0, whatever their verified value.
constexpr std::string_view kStep26 =
    "ALTER TABLE plugin_registry ADD COLUMN user_trusted INTEGER NOT NULL DEFAULT 0;";

// The cascade drops the mark with its object, but SQLite acts on it only on connections that have
// foreign_keys switched on. The same holds for the references in the later steps.
constexpr std::string_view kStep31 =
    "CREATE TABLE IF NOT EXISTS sync_local_marks ("
    " object_id TEXT PRIMARY KEY REFERENCES objects(id) ON DELETE CASCADE,"
    " rev INTEGER NOT NULL );";

// A copy belongs to one original, while an original may have several copies. The index on
// original_id finds them and also spares the cascade a full scan when an original is deleted. In
// this form an undo row disappears with its copy as well as with its original; step 33 lifts the
// tie to the copy.
constexpr std::string_view kStep32 = R"sql(
CREATE TABLE IF NOT EXISTS sync_conflicts (
  copy_id TEXT PRIMARY KEY REFERENCES objects(id) ON DELETE CASCADE,
  original_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  fields TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS sync_conflicts_original ON sync_conflicts(original_id);
CREATE TABLE IF NOT EXISTS sync_conflict_undo (
  token TEXT PRIMARY KEY,
  original_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  copy_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  original_stamp TEXT NOT NULL,
  copy_stamp TEXT NOT NULL
);
)sql";

// The undo rows keep their rowids, which is the order the sync code prunes by.
constexpr std::string_view kStep33 = R"sql(
BEGIN IMMEDIATE;
CREATE TABLE sync_conflict_undo_with_missing_copy (
  token TEXT PRIMARY KEY,
  original_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  copy_id TEXT NOT NULL,
  content TEXT NOT NULL,
  original_stamp TEXT NOT NULL,
  copy_stamp TEXT NOT NULL
);
INSERT INTO sync_conflict_undo_with_missing_copy
  (rowid, token, original_id, copy_id, content, original_stamp, copy_stamp)
SELECT rowid, token, original_id, copy_id, content, original_stamp, copy_stamp
FROM sync_conflict_undo;
DROP TABLE sync_conflict_undo;
ALTER TABLE sync_conflict_undo_with_missing_copy RENAME TO sync_conflict_undo;
COMMIT;
)sql";

// A path leads to one note, though several paths may lead to the same note. NOT NULL is spelled
// out because SQLite otherwise lets a TEXT primary key hold NULL. Deleting the note removes its
// paths, so they can be imported afresh.
constexpr std::string_view kStep34 =
    "CREATE TABLE IF NOT EXISTS markdown_open_imports ("
    " path_key TEXT PRIMARY KEY NOT NULL,"
    " note_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE );";

// The content index is rebuilt on demand; these triggers only throw away the
// entries of an object whose content may have changed.
constexpr std::string_view kStep35 = R"sql(
CREATE TABLE IF NOT EXISTS content_index_sources (object_id TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS content_index_entries (
  object_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  kind TEXT NOT NULL,
  value TEXT NOT NULL,
  folded_value TEXT NOT NULL,
  level INTEGER,
  checked INTEGER,
  line INTEGER NOT NULL,
  PRIMARY KEY (object_id, position)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS content_index_update
AFTER UPDATE OF content ON objects WHEN OLD.content IS NOT NEW.content BEGIN
  DELETE FROM content_index_entries WHERE object_id = NEW.id;
  DELETE FROM content_index_sources WHERE object_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS content_index_delete AFTER DELETE ON objects BEGIN
  DELETE FROM content_index_entries WHERE object_id = OLD.id;
  DELETE FROM content_index_sources WHERE object_id = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS content_index_insert AFTER INSERT ON objects BEGIN
  DELETE FROM content_index_entries WHERE object_id = NEW.id;
  DELETE FROM content_index_sources WHERE object_id = NEW.id;
END;
)sql";

constexpr std::string_view kStep36 = R"sql(
CREATE TABLE IF NOT EXISTS mcp_write_requests (
  id TEXT PRIMARY KEY,
  expires_at INTEGER NOT NULL,
  durable INTEGER NOT NULL DEFAULT 0,
  request TEXT NOT NULL,
  response TEXT
);
CREATE TABLE IF NOT EXISTS mcp_write_session (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  session_id TEXT NOT NULL,
  heartbeat_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS mcp_write_events (payload TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS mcp_write_undo (
  history_id INTEGER PRIMARY KEY REFERENCES history(id) ON DELETE CASCADE,
  updated_at INTEGER NOT NULL,
  patch TEXT NOT NULL
);
UPDATE types SET schema = json_insert(schema, '$.fields.status.options[#]', 'review')
WHERE name = 'task' AND json_valid(schema) AND NOT EXISTS
  (SELECT 1 FROM json_each(schema, '$.fields.status.options') WHERE lower(value) = 'review');
UPDATE types SET schema = json_insert(schema, '$.fields.status.options[#]', 'merged')
WHERE name = 'task' AND json_valid(schema) AND NOT EXISTS
  (SELECT 1 FROM json_each(schema, '$.fields.status.options') WHERE lower(value) = 'merged');
)sql";

// Imports recorded before this step have a NULL hash, so readers must allow for it. ADD COLUMN has
// no IF NOT EXISTS form: running the step twice on one file fails with a duplicate column.
constexpr std::string_view kStep37 =
    "ALTER TABLE markdown_open_imports ADD COLUMN source_hash TEXT;";

constexpr std::string_view kStep38 =
    "ALTER TABLE markdown_open_imports ADD COLUMN legacy_notice_seen INTEGER NOT NULL DEFAULT 0;";

// Migration keeps only a view of the batch, so the text must live as long as the table does. The
// kStep literals do; a temporary string would not.
constexpr Migration sql(std::string_view batch) { return Migration{batch, nullptr}; }
constexpr Migration code(CodeStep step) { return Migration{{}, step}; }

}  // namespace

// The position of an entry is its version, so new steps go at the end and kSchemaVersion rises
// with them. Too many entries fail to compile, but too few leave empty ones with neither SQL nor
// code. A file at version 7 runs normalize_work_item_schemas three times in a row, so it has to
// accept schemas it has already changed. The steps cannot all be wrapped in a caller's
// transaction: step 17 ends with VACUUM and step 33 issues its own BEGIN, and both fail inside an
// open one.
const std::array<Migration, kSchemaVersion> MIGRATIONS = {
    sql(kStep1),                                // 1
    sql(kStep2),                                // 2
    sql(kStep3),                                // 3
    sql(kStep4),                                // 4
    sql(kStep5),                                // 5
    sql(kStep6),                                // 6
    code(migrate_v7_custom_fields),             // 7
    code(normalize_work_item_schemas),          // 8
    code(normalize_work_item_schemas),          // 9
    code(normalize_work_item_schemas),          // 10
    code(migrate_v11_planning_types),           // 11
    sql(kStep12),                               // 12
    code(migrate_v13_finance_types),            // 13
    sql(kStep14),                               // 14
    code(migrate_v15_person_type),              // 15
    sql(kStep16),                               // 16
    code(migrate_v17_integration_triggers),     // 17
    sql(kStep18),                               // 18
    sql(kStep19),                               // 19
    sql(kStep20),                               // 20
    sql(kStep21),                               // 21
    sql(kStep22),                               // 22
    code(migrate_v23_work_item_tags),           // 23
    code(migrate_v24_issue_start_date),         // 24
    sql(kStep25),                               // 25
    sql(kStep26),                               // 26
    code(migrate_v27_media_references),         // 27
    code(migrate_v28_content_to_markdown),      // 28
    code(migrate_v29_history_columns),          // 29
    code(migrate_v30_note_tags),                // 30
    sql(kStep31),                               // 31
    sql(kStep32),                               // 32
    sql(kStep33),                               // 33
    sql(kStep34),                               // 34
    sql(kStep35),                               // 35
    sql(kStep36),                               // 36
    sql(kStep37),                               // 37
    sql(kStep38),                               // 38
};

}  // namespace corvane::db
