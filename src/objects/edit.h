// Editing an existing object: the general edit of title, content and props
// with everything it sets off, the transaction that wraps it for commands,
// and the JSON check of text arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/history.h"
#include "objects/object.h"
#include "objects/store_error.h"

namespace corvane::objects {

// Passes when `text` is absent or parses as one JSON value of any kind;
// otherwise "invalid {name} JSON: {reader's message with line and column}".
std::expected<void, std::string> check_json_argument(std::string_view name,
                                                     const std::optional<std::string>& text);

// Whether some element of `titles` is a string that, trimmed and lower-cased
// (Unicode rules), equals `lowered_title` (already trimmed and lower-cased).
bool has_previous_title(const json::Array& titles, std::string_view lowered_title);

// What one edit changes. An absent title, content or props keeps the stored
// value; a given one replaces it whole (the empty text included).
struct ObjectEdit {
  std::optional<std::string> title;
  std::optional<std::string> content;  // not checked: callers pass checked or own text
  std::optional<std::string> props;
  // When given, the row is written only while its updated_at still equals it.
  std::optional<std::int64_t> expected_updated_at;
  std::optional<std::string> writer;  // stored with the history entry
  HistorySource source = HistorySource::Local;
};

// The edit of object `id`, in this order: the new version max(now, old + 1);
// on a real rename while a live note (not this one) still links by the old
// title, the old title (trimmed, case kept) is appended to the props member
// `previousTitles` (props rewritten compact with sorted keys); the guarded
// UPDATE; with content, the rebuild of the `links_to` relations; the history
// baseline (state before) and entry (state after); the recurring-task and
// completed-cycle roll-overs. Answers the object as read back after the write.
// Errors: NotFound, Conflict (stale expected version; nothing written), or the
// database's error, after which the caller must roll back.
// Opens no transaction: callers run it inside one (or a savepoint).
StoreResult<Object> update_object(sqlite::Connection& conn, std::string_view id,
                                  const ObjectEdit& edit);

// update_object inside "BEGIN IMMEDIATE", committed on success and rolled back
// on any error (also after a failed COMMIT, whose error is answered).
// REQUIRES: no transaction is open on `conn`.
StoreResult<Object> update_object_in_transaction(sqlite::Connection& conn, std::string_view id,
                                                 const ObjectEdit& edit);

}  // namespace corvane::objects
