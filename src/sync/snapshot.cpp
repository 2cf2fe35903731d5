/*
 * Exports the replication state by appending database rows to one growing JSON string. write_rows
 * runs a statement and frames its array, while each list function supplies the SQL, a writer that
 * reads all its columns before appending, and a reporter for rows that cannot be read.
 * export_snapshot makes its database changes first (pruning, device id, revision, operation ids)
 * and only then writes the lists, so that the outbox shows final ids. An error on the way drops
 * the text built so far.
 */
#include "sync/snapshot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "common/json.h"
#include "common/utf8.h"
#include "common/uuid.h"
#include "objects/object.h"
#include "objects/object_rows.h"
#include "sync/journal.h"
#include "sync/sync_conflicts.h"

namespace corvane::sync {
namespace {

// The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits the
// buffer and `ec` needs no check.
void append_int(std::string& out, std::int64_t n) {
  std::array<char, 24> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
  out.append(buf.data(), end);
}

// Appends `"key":` followed by the string literal of `text`.
void append_text_member(std::string& out, std::string_view key, std::string_view text) {
  // `key` is copied raw and brings its own punctuation: an opening brace for the first member of a
  // record, a leading comma for later ones. Only `text` is quoted and escaped.
  out.append(key);
  json::append_quoted(out, text);
}

void append_int_member(std::string& out, std::string_view key, std::int64_t n) {
  out.append(key);
  append_int(out, n);
}

// Names the row of a list that could not be read, in its one stderr line.
using ReportRow = void (*)(const sqlite::Row& row, const sqlite::Error& error);

// Steps through every row of `sql`, writing them as one JSON array with
// `write_row(row, out)` for each element. A row that write_row cannot read
// is left out, with one stderr line from `report`, and the list goes on;
// the statement's own failure ends it.
template <class WriteRow>
sqlite::Result<void> write_rows(sqlite::Connection& conn, std::string_view sql,
                                sqlite::Params params, std::string& out, WriteRow&& write_row,
                                ReportRow report) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  out.push_back('[');
  bool first = true;
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    // Taken before the comma, so that cutting back removes the comma as well. For rows A, bad, B
    // the text goes from [A to [A, and back to [A, and B then completes [A,B].
    const std::size_t before = out.size();
    if (!first) out.push_back(',');
    if (auto r = write_row(stmt->row(), out); !r) {
      out.resize(before);
      // Must come before the next step, while the statement still stands on the failed row and its
      // id can be read.
      report(stmt->row(), r.error());
      continue;
    }
    // Cleared only after a row was really written. If the first row is left out, the second still
    // counts as first and gets no leading comma.
    first = false;
  }
  out.push_back(']');
  return {};
}

// The stderr line of a relation, tombstone or outbox row left out of a list,
// naming the row by its first column (an id).
void report_unreadable_row(const sqlite::Row& row, const sqlite::Error& error) {
  // The placeholder stays when the id column is itself unreadable. For a relation the first column
  // is from_id, so the line names the source object; for an outbox entry it is the operation id.
  std::string id = "(no id)";
  if (auto text = objects::read_object_text(row, 0)) id = common::lossy_utf8(*text);
  std::fprintf(stderr, "skipped sync row %s that cannot be read: %s\n", id.c_str(), error.to_string().c_str());
}

// The text columns a row writer needs, read in order as object texts are
// (a blob as UTF-8 text); the first that is neither fails.
template <std::size_t N>
sqlite::Result<std::array<std::string, N>> texts(const sqlite::Row& row) {
  // Column i lands in out[i], so the texts wanted must be the first N columns of the SELECT.
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto t = objects::read_object_text(row, static_cast<int>(i));
    if (!t) return std::unexpected(t.error());
    out[i] = std::move(*t);
  }
  return out;
}

// A relation or relation tombstone row: from, to, kind, stamp.
sqlite::Result<void> write_relation_row(const sqlite::Row& row, std::string& out,
                                        std::string_view stamp_key) {
  auto ids = texts<3>(row);
  if (!ids) return std::unexpected(ids.error());
  // The three texts took columns 0 to 2, which leaves the stamp in column 3 for both relation
  // queries.
  auto stamp = objects::read_object_millis(row, 3);
  if (!stamp) return std::unexpected(stamp.error());
  append_text_member(out, "{\"from_id\":", (*ids)[0]);
  append_text_member(out, ",\"to_id\":", (*ids)[1]);
  append_text_member(out, ",\"kind\":", (*ids)[2]);
  // The stamp key arrives bare, unlike the other keys, so its quotes, comma and colon are put
  // around it here; the result reads like ,"created_at":0.
  out.append(",\"");
  out.append(stamp_key);
  append_int_member(out, "\":", *stamp);
  out.push_back('}');
  return {};
}

}  // namespace

sqlite::Result<std::int64_t> assign_outbox_operation_ids(sqlite::Connection& conn,
                                                         std::string_view device_id) {
  // SQL joins the prefix built below to event_id: device d1 and event 7 give d1:event:7. An entry
  // renamed this way no longer matches the LIKE pattern, so later exports leave its id alone. The
  // NOT NULL test matters because joining NULL in SQL yields NULL, which would wipe out the id.
  return conn.execute(
      "UPDATE sync_outbox\n"
      "            SET operation_id = ?1 || event_id\n"
      "          WHERE event_id IS NOT NULL AND state = 'pending' AND operation_id LIKE "
      "'pending:event:%'",
      {fmt::format("{}:event:", device_id)});
}

sqlite::Result<void> write_objects_for_sync(sqlite::Connection& conn, std::string& out) {
  return write_rows(conn, kObjectsForSyncSql, {}, out,
                    [](const sqlite::Row& row, std::string& text) -> sqlite::Result<void> {
                      // The SELECT list of kObjectsForSyncSql has to keep supplying what
                      // object_from_row reads; a change to either needs the other checked.
                      auto object = objects::object_from_row(row);
                      if (!object) return std::unexpected(object.error());
                      text.append(objects::serialize_object(*object));
                      return {};
                    },
                    objects::report_unreadable_object_row);
}

sqlite::Result<void> write_relations_for_sync(sqlite::Connection& conn, std::string& out) {
  return write_rows(conn, kRelationsForSyncSql, {}, out, [](const sqlite::Row& row, std::string& text) {
                      // The query turns a missing creation stamp into 0, so a relation without a
                      // state row arrives here with a number and not with NULL.
                      return write_relation_row(row, text, "created_at");
                    },
                    report_unreadable_row);
}

sqlite::Result<void> write_sync_tombstones(sqlite::Connection& conn, std::string& out) {
  return write_rows(conn, kSyncTombstonesSql, {}, out, [](const sqlite::Row& row, std::string& text) -> sqlite::Result<void> {
                      auto id = objects::read_object_text(row, 0);
                      if (!id) return std::unexpected(id.error());
                      auto deleted_at = objects::read_object_millis(row, 1);
                      if (!deleted_at) return std::unexpected(deleted_at.error());
                      append_text_member(text, "{\"object_id\":", *id);
                      append_int_member(text, ",\"deleted_at\":", *deleted_at);
                      text.push_back('}');
                      return {};
                    },
                    report_unreadable_row);
}

sqlite::Result<void> write_relation_tombstones_for_sync(sqlite::Connection& conn,
                                                        std::string& out) {
  return write_rows(conn, kRelationTombstonesForSyncSql, {}, out, [](const sqlite::Row& row, std::string& text) {
                      return write_relation_row(row, text, "deleted_at");
                    },
                    report_unreadable_row);
}

sqlite::Result<void> write_pending_outbox_entries(sqlite::Connection& conn, std::int64_t limit,
                                                  std::string& out) {
  return write_rows(
      conn, kPendingOutboxSql, {std::clamp(limit, kOutboxReadMin, kOutboxReadMax)}, out,
      [](const sqlite::Row& row, std::string& text) -> sqlite::Result<void> {
        auto head = texts<2>(row);  // operation_id, event
        if (!head) return std::unexpected(head.error());
        std::optional<std::string> object_id;
        // NULL is tested before reading so that it stays distinct from empty text; it is written
        // as JSON null further down.
        if (!row.is_null(2)) {
          auto text = objects::read_object_text(row, 2);
          if (!text) return std::unexpected(text.error());
          object_id = std::move(*text);
        }
        auto object_type = objects::read_object_text(row, 3);
        if (!object_type) return std::unexpected(object_type.error());
        auto occurred_at = objects::read_object_millis(row, 4);
        if (!occurred_at) return std::unexpected(occurred_at.error());
        auto payload = objects::read_object_text(row, 5);
        if (!payload) return std::unexpected(payload.error());
        // A count, yet read with the reader for times, so it accepts the same column forms as
        // occurred_at.
        auto attempts = objects::read_object_millis(row, 6);
        if (!attempts) return std::unexpected(attempts.error());
        auto state = objects::read_object_text(row, 7);
        if (!state) return std::unexpected(state.error());
        append_text_member(text, "{\"operation_id\":", (*head)[0]);
        append_text_member(text, ",\"event\":", (*head)[1]);
        if (object_id) {
          append_text_member(text, ",\"object_id\":", *object_id);
        } else {
          text.append(",\"object_id\":null");
        }
        append_text_member(text, ",\"object_type\":", *object_type);
        append_int_member(text, ",\"occurred_at\":", *occurred_at);
        append_text_member(text, ",\"payload\":", *payload);
        append_int_member(text, ",\"attempts\":", *attempts);
        append_text_member(text, ",\"state\":", *state);
        text.push_back('}');
        return {};
      },
      report_unreadable_row);
}

sqlite::Result<std::string> export_snapshot(sqlite::Connection& conn) {
  // Before the device id exists, so that the first export still caps the
  // entries that piled up without one.
  if (auto pruned = prune_outbox(conn); !pruned) return std::unexpected(pruned.error());

  auto device = get_sync_state(conn, "device_id");
  if (!device) return std::unexpected(device.error());
  std::string device_id;
  // A stored id is used as it stands, even if empty; only a missing row leads to a new one. The
  // new id is stored before it is used, so that later exports build operation ids with the same
  // prefix.
  if (*device) {
    device_id = std::move(**device);
  } else {
    device_id = common::new_uuid_v4_text();
    if (auto r = set_sync_state(conn, "device_id", device_id); !r) return std::unexpected(r.error());
  }
  auto cursor = bump_local_revision(conn, 0);
  if (!cursor) return std::unexpected(cursor.error());
  // Has to precede the outbox list, which writes operation_id as stored. The list also sorts by
  // that id among equal times, so renaming can affect both the order and which entries fit within
  // the limit.
  if (auto r = assign_outbox_operation_ids(conn, device_id); !r) {
    return std::unexpected(r.error());
  }

  std::string out;
  append_text_member(out, "{\"deviceId\":", device_id);
  append_int_member(out, ",\"cursor\":", *cursor);
  out.append(",\"objects\":");
  if (auto r = write_objects_for_sync(conn, out); !r) return std::unexpected(r.error());
  out.append(",\"relations\":");
  if (auto r = write_relations_for_sync(conn, out); !r) return std::unexpected(r.error());
  out.append(",\"tombstones\":");
  if (auto r = write_sync_tombstones(conn, out); !r) return std::unexpected(r.error());
  out.append(",\"relationTombstones\":");
  if (auto r = write_relation_tombstones_for_sync(conn, out); !r) {
    return std::unexpected(r.error());
  }
  out.append(",\"outbox\":");
  // The constant, 500, lies inside the accepted range and passes unchanged; a value above
  // kOutboxReadMax would be cut down to it.
  if (auto r = write_pending_outbox_entries(conn, kSnapshotOutboxLimit, out); !r) {
    return std::unexpected(r.error());
  }
  // These come as records from list_conflicts and not through write_rows, so the skipping of
  // unreadable rows does not apply to them. Conflicts whose objects are trashed or archived are
  // included.
  auto conflicts = list_conflicts(conn);
  if (!conflicts) return std::unexpected(conflicts.error());
  out.append(",\"conflicts\":[");
  for (std::size_t i = 0; i < conflicts->size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(json::write((*conflicts)[i].to_json()));
  }
  // Closes the conflicts array and the outer object that the deviceId member opened.
  out.append("]}");
  return out;
}

}  // namespace corvane::sync
