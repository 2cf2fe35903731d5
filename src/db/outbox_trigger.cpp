#include "db/outbox_trigger.h"

#include <fmt/format.h>

#include "db/database.h"

namespace corvane::db {

namespace {

// 1 when the file is at kSchemaVersion and its trigger holds another text.
sqlite::Result<std::int64_t> outdated(sqlite::Connection& conn) {
  return conn.query_row(
      "SELECT (SELECT max(version) FROM schema_version) = ?1 AND EXISTS (SELECT 1 FROM sqlite_master "
      "WHERE type = 'trigger' AND name = ?2 AND sql <> ?3)",
      {std::int64_t{kSchemaVersion}, kOutboxTriggerName, kOutboxTriggerSql},
      [](const sqlite::Row& row) { return row.get_int(0); });
}

}  // namespace

sqlite::Result<void> ensure_outbox_trigger(sqlite::Connection& conn) {
  auto stale = outdated(conn);
  if (!stale) return std::unexpected(stale.error());
  if (*stale == 0) return {};
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) return std::unexpected(tx.error());
  // Another connection may have replaced it while this one waited.
  stale = outdated(conn);
  if (!stale) return std::unexpected(stale.error());
  if (*stale == 0) return tx->commit();
  if (auto r = conn.execute_batch(fmt::format("DROP TRIGGER {};", kOutboxTriggerName)); !r) return r;
  if (auto r = conn.execute_batch(kOutboxTriggerSql); !r) return r;
  return tx->commit();
}

}  // namespace corvane::db
