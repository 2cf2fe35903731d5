// The read side of the change feed: the rows that the database's triggers
// write to `integration_events` for every insert, update and delete of an
// object, handed out in order after a cursor so that a consumer can follow
// the changes by remembering the last id it saw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::files {

// The page size when the caller names none, and the bounds a page is held to.
inline constexpr std::int64_t kEventFeedDefaultLimit = 100;
inline constexpr std::int64_t kEventFeedMinLimit = 1;
inline constexpr std::int64_t kEventFeedMaxLimit = 1000;

// One row of the feed. Fields in the order of its JSON form.
struct IntegrationEvent {
  std::int64_t id = 0;  // position in the feed, ascending with the changes
  std::string event;    // "object.created", "object.updated", "object.deleted"
  std::string object_id;
  std::string object_type;
  std::int64_t occurred_at = 0;  // Unix milliseconds
  std::string payload;           // JSON text, passed on as a string

  bool operator==(const IntegrationEvent&) const = default;
  json::Value to_json() const;
};

// The events with an id above `after` (a negative one reads from the start),
// ascending by id, at most `limit` of them after clamping it to
// kEventFeedMinLimit..kEventFeedMaxLimit. A row that cannot be read fails the
// whole page with the database's error. Reads only; the caller serialises the
// connection.
sqlite::Result<std::vector<IntegrationEvent>> list_integration_events(sqlite::Connection& conn,
                                                                      std::int64_t after,
                                                                      std::int64_t limit);

}  // namespace corvane::files
