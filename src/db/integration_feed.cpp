// Step 17: the change-feed triggers in their current form, and the clean-up of
// what the earlier form stored.
#include <string>
#include <vector>

#include "db/migrations.h"
#include "objects/store.h"

namespace corvane::db {
namespace {

using sqlite::Connection;
using sqlite::Result;

// Event payloads carry props without the hidden member; the feed keeps its
// newest 2000 events.
constexpr std::string_view kFeedTriggers = R"sql(
DROP TRIGGER IF EXISTS integration_objects_insert;
DROP TRIGGER IF EXISTS integration_objects_update;
DROP TRIGGER IF EXISTS integration_objects_delete;
CREATE TRIGGER integration_objects_insert AFTER INSERT ON objects BEGIN
  INSERT INTO integration_events(event, object_id, object_type, occurred_at, payload)
    VALUES ('object.created', new.id, new.type, new.updated_at,
            json_object('title', new.title,
                        'props', json_remove(json(new.props), '$._projectCalendarEvents')));
END;
CREATE TRIGGER integration_objects_update AFTER UPDATE ON objects BEGIN
  INSERT INTO integration_events(event, object_id, object_type, occurred_at, payload)
    VALUES ('object.updated', new.id, new.type, new.updated_at,
            json_object('title', new.title,
                        'props', json_remove(json(new.props), '$._projectCalendarEvents')));
END;
CREATE TRIGGER integration_objects_delete AFTER DELETE ON objects BEGIN
  INSERT INTO integration_events(event, object_id, object_type, occurred_at, payload)
    VALUES ('object.deleted', old.id, old.type, old.updated_at, json_object('title', old.title));
END;
CREATE TRIGGER integration_events_prune AFTER INSERT ON integration_events BEGIN
  DELETE FROM integration_events WHERE id <= (SELECT MAX(id) FROM integration_events) - 2000;
END;
)sql";

// Sorted keys make the rewritten text independent of the member order in the stored patch.
constexpr json::WriteOptions kSortedCompact{.pretty = false, .sort_keys = true};

// Rewrites the history patches whose props text holds the hidden member.
Result<void> strip_hidden_props_from_history(Connection& conn) {
  struct Entry {
    std::int64_t id;
    std::string patch;
  };
  // Collects all rows before the first UPDATE, so no read cursor is open on history while it is
  // being changed. One row with an unreadable column fails the whole step.
  auto entries = conn.query_map("SELECT id, patch FROM history", {},
                                [](const sqlite::Row& row) -> Result<Entry> {
                                  auto id = row.get_int(0);
                                  if (!id) return std::unexpected(id.error());
                                  auto patch = row.get_text(1);
                                  if (!patch) return std::unexpected(patch.error());
                                  return Entry{*id, std::move(*patch)};
                                });
  if (!entries) {
    return std::unexpected(entries.error());
  }
  for (const Entry& entry : *entries) {
    auto patch = json::parse(entry.patch);
    // A patch that is not a JSON object is left as stored and does not fail the migration.
    if (!patch || !patch->is_object()) {
      continue;
    }
    json::Value* props = patch->as_object().find("props");
    // Here props is a string that itself contains JSON text, so the member sits one level deeper
    // than in an event payload and a JSON path into the patch cannot reach it.
    if (props == nullptr || !props->is_string()) {
      continue;
    }
    std::string stripped = objects::strip_hidden_props(props->as_string());
    // Stripping either removes the member or returns the text untouched, so
    // an unchanged length means there was nothing to remove.
    if (stripped.size() == props->as_string().size()) {
      continue;
    }
    *props = std::move(stripped);
    // props points into patch, so the assignment above has already changed the document written
    // here.
    auto updated = conn.execute("UPDATE history SET patch = ?2 WHERE id = ?1",
                                {entry.id, json::write(*patch, kSortedCompact)});
    if (!updated) {
      return std::unexpected(updated.error());
    }
  }
  return {};
}

}  // namespace

// Installs the new triggers first, then cleans and trims what is already stored. The first failing
// statement ends the step, and no transaction is opened here to undo the earlier ones.
Result<void> migrate_v17_integration_triggers(Connection& conn) {
  if (auto r = conn.execute_batch(kFeedTriggers); !r) {
    return r;
  }
  // json_remove raises an error on malformed JSON, so the json_valid filter keeps one bad payload
  // from stopping the step.
  if (auto r = conn.execute_batch(
          "UPDATE integration_events SET payload = json_remove(payload, "
          "'$.props._projectCalendarEvents') WHERE json_valid(payload);");
      !r) {
    return r;
  }
  // The prune trigger fires only on an insert, so the existing backlog is cut here. With a highest
  // id of 2500, ids up to 500 go. On an empty table MAX is NULL and nothing matches.
  if (auto r = conn.execute_batch("DELETE FROM integration_events WHERE id <= "
                                  "(SELECT MAX(id) FROM integration_events) - 2000;");
      !r) {
    return r;
  }
  if (auto r = strip_hidden_props_from_history(conn); !r) {
    return r;
  }
  // Ranks each object's rows from the newest id down and keeps ranks 1 to 30; an object with 32
  // rows loses its two lowest ids.
  if (auto r = conn.execute_batch(
          "DELETE FROM history WHERE id NOT IN (SELECT id FROM ( SELECT id, ROW_NUMBER() OVER "
          "(PARTITION BY object_id ORDER BY id DESC) rn FROM history) WHERE rn <= 30);");
      !r) {
    return r;
  }
  // Must stay last to give back the space freed above. SQLite refuses VACUUM inside a transaction,
  // so the caller must not hold one.
  return conn.execute_batch("VACUUM;");
}

}  // namespace corvane::db
