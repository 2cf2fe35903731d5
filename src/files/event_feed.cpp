/*
 * Reads the change feed one page at a time and gives events their JSON form. The query hands its
 * rows to a mapper that picks columns by position, so the SELECT list, the mapper's indexes and
 * the field order of the event must change together. Nothing is remembered between calls: the
 * caller's cursor decides where a page starts.
 */
#include "files/event_feed.h"

#include <algorithm>

namespace corvane::files {

json::Value IntegrationEvent::to_json() const {
  json::Object out;
  out.reserve(6);
  out.push_back("id", id);
  out.push_back("event", event);
  out.push_back("object_id", object_id);
  out.push_back("object_type", object_type);
  out.push_back("occurred_at", occurred_at);
  out.push_back("payload", payload);
  return json::Value(std::move(out));
}

namespace {

// The first column that cannot be read ends the mapping with its own error.
sqlite::Result<IntegrationEvent> event_from_row(const sqlite::Row& row) {
  IntegrationEvent e;
  auto id = row.get_int(0);
  if (!id) return std::unexpected(id.error());
  auto event = row.get_text(1);
  if (!event) return std::unexpected(event.error());
  auto object_id = row.get_text(2);
  if (!object_id) return std::unexpected(object_id.error());
  auto object_type = row.get_text(3);
  if (!object_type) return std::unexpected(object_type.error());
  auto occurred_at = row.get_int(4);
  if (!occurred_at) return std::unexpected(occurred_at.error());
  auto payload = row.get_text(5);
  if (!payload) return std::unexpected(payload.error());
  return IntegrationEvent{*id, std::move(*event), std::move(*object_id), std::move(*object_type),
                          *occurred_at, std::move(*payload)};
}

}  // namespace

sqlite::Result<std::vector<IntegrationEvent>> list_integration_events(sqlite::Connection& conn,
                                                                      std::int64_t after,
                                                                      std::int64_t limit) {
  // A limit of 0 or -5 becomes 1 and 5000 becomes 1000; SQLite would take a negative LIMIT as no
  // limit at all.
  const std::int64_t page = std::clamp(limit, kEventFeedMinLimit, kEventFeedMaxLimit);
  // The comparison is strict, so the last id of one page, passed as the next cursor, does not
  // bring that row back.
  return conn.query_map(
      "SELECT id, event, object_id, object_type, occurred_at, payload FROM integration_events "
      "WHERE id > ?1 ORDER BY id ASC LIMIT ?2",
      {after, page}, event_from_row);
}

}  // namespace corvane::files
