/*
 * Keeps the bookkeeping that sync relies on: key/value state, a local revision counter with a mark
 * per object, creation and deletion stamps of relations, and an outbox of operations. Local
 * changes raise the counter and store the new value as the object's mark. Relation changes first
 * obtain a stamp later than any recorded one, then record it and queue a payload. Outbox entries
 * move from pending to acknowledged and are pruned later. No function here opens a transaction, so
 * grouping several steps is up to the caller.
 */
#include "sync/journal.h"

#include <charconv>
#include <limits>

#include "common/clock.h"
#include "common/json.h"
#include "common/uuid.h"

namespace corvane::sync {
namespace {

// Stamps and revisions live in signed 64-bit columns; a stored value at the
// very top of the range must not overflow when the next one is computed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    // Overflow can only happen in the direction of `b`, so its sign picks the limit: the maximum
    // plus 1 stays the maximum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// Expects a statement of the form SELECT EXISTS(…), which yields exactly one row holding 0 or 1,
// so a missing table is false and not an error.
sqlite::Result<bool> table_exists(sqlite::Connection& conn, std::string_view sql) {
  return conn.query_row(sql, {}, [](const sqlite::Row& row) -> sqlite::Result<bool> {
    auto v = row.get_int(0);
    if (!v) return std::unexpected(v.error());
    return *v != 0;
  });
}

constexpr std::string_view kSetSyncStateSql =
    "INSERT INTO sync_state (key, value) VALUES (?1, ?2)\n"
    "         ON CONFLICT(key) DO UPDATE SET value = excluded.value";

}  // namespace

std::int64_t stamp_after(std::int64_t stamp) { return saturating_add(stamp, 1); }

// A key that was never stored gives an empty optional; only a database failure is an error.
sqlite::Result<std::optional<std::string>> get_sync_state(sqlite::Connection& conn,
                                                          std::string_view key) {
  return conn.query_optional_row("SELECT value FROM sync_state WHERE key = ?1", {key},
                                  [](const sqlite::Row& row) { return row.get_text(0); });
}

sqlite::Result<void> set_sync_state(sqlite::Connection& conn, std::string_view key,
                                    std::string_view value) {
  auto r = conn.execute(kSetSyncStateSql, {key, value});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Accepts an optional sign followed by ASCII digits and nothing else: "+42" gives 42 and "-7"
// gives -7. An empty text, a lone sign, surrounding spaces and values outside 64 bits give none.
std::optional<std::int64_t> parse_local_rev(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Checked before the sign is put back: "+-5" would otherwise lose its plus and be read as -5.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude with the sign attached so that the most negative value
  // stays representable.
  std::string signed_text = negative ? "-" : "";
  // A plus sign is left out on purpose, since `std::from_chars` does not accept one.
  signed_text.append(digits);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

sqlite::Result<std::int64_t> bump_local_revision(sqlite::Connection& conn, std::int64_t step) {
  auto stored = get_sync_state(conn, "local_rev");
  if (!stored) return std::unexpected(stored.error());
  std::int64_t current = 0;
  // A missing or unreadable counter counts as 0, so the clock then decides the next value.
  if (*stored) current = parse_local_rev(**stored).value_or(0);
  const std::int64_t now = common::now_ms();
  // The counter follows the clock but does not fall back with it. With 1500 stored, step 1 and a
  // clock at 1000, the result is 1501; with a clock at 9000 it is 9000. For a positive step the
  // value rises on each call until it reaches the 64-bit maximum.
  const std::int64_t next = std::max(now, saturating_add(current, step));
  auto r = conn.execute(kSetSyncStateSql, {std::string_view("local_rev"), std::to_string(next)});
  if (!r) return std::unexpected(r.error());
  return next;
}

sqlite::Result<void> mark_local_revision(sqlite::Connection& conn, std::string_view object_id) {
  auto exists = table_exists(
      conn,
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sync_local_marks')");
  if (!exists) return std::unexpected(exists.error());
  // A database without the marks table is left untouched; the counter is not raised either.
  if (!*exists) return {};
  auto rev = bump_local_revision(conn, 1);
  if (!rev) return std::unexpected(rev.error());
  // The SELECT yields no row when the object does not exist, so no mark is left for an unknown id,
  // though the counter has already moved on. An existing mark is replaced by the new revision.
  auto r = conn.execute(
      "INSERT INTO sync_local_marks (object_id, rev) SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM "
      "objects WHERE id = ?1)\n"
      "         ON CONFLICT(object_id) DO UPDATE SET rev = excluded.rev",
      {object_id, *rev});
  if (!r) return std::unexpected(r.error());
  return {};
}

sqlite::Result<std::optional<std::int64_t>> local_revision_of(sqlite::Connection& conn,
                                                              std::string_view object_id) {
  auto stmt = conn.prepare_cached("SELECT rev FROM sync_local_marks WHERE object_id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({object_id}); !b) return std::unexpected(b.error());
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  // No row means that the object has no mark, which is distinct from a mark of 0.
  if (!*has) return std::optional<std::int64_t>{};
  auto rev = stmt->row().get_int(0);
  if (!rev) return std::unexpected(rev.error());
  return std::optional<std::int64_t>(*rev);
}

// Looks for `sync_relation_state` alone; the callers take its presence to mean that the tombstone
// table exists too.
sqlite::Result<bool> relation_sync_tables_exist(sqlite::Connection& conn) {
  return table_exists(conn,
                      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                      "'sync_relation_state')");
}

sqlite::Result<std::int64_t> relation_sync_stamp(sqlite::Connection& conn,
                                                 std::string_view from_id,
                                                 std::string_view to_id, std::string_view kind,
                                                 std::int64_t floor) {
  auto exists = relation_sync_tables_exist(conn);
  if (!exists) return std::unexpected(exists.error());
  // Without the sync tables there is no earlier stamp to outrank, so the caller's floor is used as
  // it is.
  if (!*exists) return floor;
  // SQLite's two-argument MAX returns NULL if either argument is NULL, so COALESCE turns a missing
  // row into 0.
  auto latest = conn.query_row(
      "SELECT MAX(\n"
      "            COALESCE((SELECT created_at FROM sync_relation_state WHERE from_id = ?1 AND "
      "to_id = ?2 AND kind = ?3), 0),\n"
      "            COALESCE((SELECT deleted_at FROM sync_relation_tombstones WHERE from_id = ?1 "
      "AND to_id = ?2 AND kind = ?3), 0))",
      {from_id, to_id, kind}, [](const sqlite::Row& row) { return row.get_int(0); });
  if (!latest) return std::unexpected(latest.error());
  // The result is later than both the last creation and the last deletion. With those at 100 and
  // 140, a floor of 120 gives 141 and a floor of 200 gives 200.
  return std::max(floor, saturating_add(*latest, 1));
}

sqlite::Result<void> record_relation_state(sqlite::Connection& conn, std::string_view from_id,
                                           std::string_view to_id, std::string_view kind,
                                           std::int64_t stamp) {
  auto exists = relation_sync_tables_exist(conn);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return {};
  // MAX keeps an older stamp that arrives late from moving `created_at` backwards.
  auto upsert = conn.execute(
      "INSERT INTO sync_relation_state (from_id, to_id, kind, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4)\n"
      "         ON CONFLICT(from_id, to_id, kind) DO UPDATE SET created_at = "
      "MAX(sync_relation_state.created_at, excluded.created_at)",
      {from_id, to_id, kind, stamp});
  if (!upsert) return std::unexpected(upsert.error());
  // Only deletions up to this stamp are superseded: stamp 141 removes a tombstone from 140, while
  // one from 150 stays and still outranks the creation.
  auto drop = conn.execute(
      "DELETE FROM sync_relation_tombstones\n"
      "             WHERE from_id = ?1 AND to_id = ?2 AND kind = ?3 AND deleted_at <= ?4",
      {from_id, to_id, kind, stamp});
  if (!drop) return std::unexpected(drop.error());
  return {};
}

sqlite::Result<void> insert_relation_outbox_entry(sqlite::Connection& conn,
                                                  std::string_view event,
                                                  std::string_view object_id,
                                                  std::int64_t occurred_at,
                                                  std::string_view payload) {
  auto device = get_sync_state(conn, "device_id");
  if (!device) return std::unexpected(device.error());
  // Before a device id is stored, the operation id starts with "pending", as in
  // "pending:operation:" followed by a UUID. The UUID keeps such ids distinct even though they
  // share the prefix.
  std::string operation_id = device->value_or("pending");
  operation_id += ":operation:";
  operation_id += common::new_uuid_v4_text();
  auto r = conn.execute(
      "INSERT INTO sync_outbox\n"
      "            (event_id, operation_id, event, object_id, object_type, occurred_at, payload)\n"
      "         VALUES (NULL, ?1, ?2, ?3, ?4, ?5, ?6)",
      {std::string_view(operation_id), event, object_id, std::string_view("relation"),
       occurred_at, payload});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string relation_outbox_payload(std::string_view stamp_key, std::int64_t stamp,
                                    std::string_view from_id, std::string_view to_id,
                                    std::string_view kind) {
  json::Object payload;
  // The caller chooses the name of the stamp member, so creations and deletions can share this
  // builder; the other three keys are fixed.
  payload.push_back(std::string(stamp_key), stamp);
  payload.push_back("from_id", from_id);
  payload.push_back("kind", kind);
  payload.push_back("to_id", to_id);
  return json::write(json::Value(std::move(payload)));
}

sqlite::Result<std::int64_t> acknowledge_outbox_entry(
    sqlite::Connection& conn, const std::vector<std::string>& operation_ids) {
  std::int64_t acked = 0;
  for (const auto& id : operation_ids) {
    // Entries already acknowledged are skipped, which preserves their first `acknowledged_at` and
    // keeps them out of the count. An id listed twice is therefore counted once, and an unknown id
    // adds nothing.
    auto changed = conn.execute(
        "UPDATE sync_outbox\n"
        "                SET state = 'acked', acknowledged_at = ?2\n"
        "              WHERE operation_id = ?1 AND state <> 'acked'",
        {std::string_view(id), common::now_ms()});
    if (!changed) return std::unexpected(changed.error());
    acked += *changed;
  }
  return acked;
}

sqlite::Result<void> mark_outbox_attempts(sqlite::Connection& conn,
                                          const std::vector<std::string>& operation_ids) {
  for (const auto& id : operation_ids) {
    // Only pending entries count an attempt; an acknowledged or unknown id changes nothing and is
    // no error. An id listed twice is raised twice.
    auto changed = conn.execute(
        "UPDATE sync_outbox\n"
        "                SET attempts = attempts + 1, last_attempt_at = ?2\n"
        "              WHERE operation_id = ?1 AND state = 'pending'",
        {std::string_view(id), common::now_ms()});
    if (!changed) return std::unexpected(changed.error());
  }
  return {};
}

sqlite::Result<void> prune_outbox(sqlite::Connection& conn) {
  // The cutoff is now minus the retention time, and an entry acknowledged exactly at the cutoff is
  // deleted as well.
  auto acked = conn.execute(
      "DELETE FROM sync_outbox WHERE state = 'acked' AND acknowledged_at <= ?1",
      {saturating_add(common::now_ms(), -kAckedOutboxRetentionMs)});
  if (!acked) return std::unexpected(acked.error());
  auto device = get_sync_state(conn, "device_id");
  if (!device) return std::unexpected(device.error());
  // Once a device id is stored, pending entries are kept without limit; the cap below applies only
  // before that.
  if (*device) return {};
  // Entries keep their rowid order (VACUUM copies rows in that order), so the
  // largest rowids are the newest entries, whatever their occurred_at says.
  auto capped = conn.execute(
      "DELETE FROM sync_outbox WHERE state = 'pending' AND rowid <= "
      "(SELECT rowid FROM sync_outbox WHERE state = 'pending' ORDER BY rowid DESC LIMIT 1 OFFSET ?1)",
      {kPendingOutboxCapWithoutDevice});
  // The offset picks the newest entry beyond the cap. With a cap of 3 and pending rowids 4, 6, 7,
  // 9 and 12, it lands on 6, so 4 and 6 are deleted. With no more entries than the cap the
  // subquery is NULL, the comparison is not true for any row, and nothing is deleted.
  if (!capped) return std::unexpected(capped.error());
  return {};
}

}  // namespace corvane::sync
