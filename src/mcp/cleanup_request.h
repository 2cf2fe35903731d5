// A cleanup request as the MCP server queued it, the snapshot version by which
// a note that changed since the agent looked at it is recognised, and the check
// of one proposed note against its current state.
//
// These only read and keep no state: the MCP server program links them, so its
// versions and checks are the back end's by construction. The caller holds the
// AppState lock (or owns its own connection).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sha256.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::mcp {

// One proposed note: {"id", "version", "title"?} or ["id", "title", "version"].
struct RequestItem {
  std::string id;
  std::string title;  // empty when the request gave none
  std::string version;
  bool operator==(const RequestItem&) const = default;
};

struct CleanupRequest {
  std::string session_id;
  std::string client;
  std::string reason;
  std::string scope_id;
  std::vector<RequestItem> items;  // empty when the stored text is not a valid list
  std::string status;
  std::int64_t expires_at = 0;
  std::int64_t created_at = 0;
};

// The items of a stored `items` text; an empty list for text that is not a JSON
// array of valid items (one invalid item empties the whole list).
std::vector<RequestItem> parse_request_items(std::string_view text);

// The request `id`, none when no row has it. A column of the wrong storage
// class is a database error.
sqlite::Result<std::optional<CleanupRequest>> load_cleanup_request(sqlite::Connection& conn, std::string_view id);

// 64 lower-case hex digits of SHA-256 over the object's eight columns and its
// sorted container ids; none when no object has the id.
sqlite::Result<std::optional<std::string>> object_snapshot_version(sqlite::Connection& conn, std::string_view id);

// One read of an object: the Object exactly as `get_object` answers it, and
// the snapshot version's hash over the eight columns of that same row, its
// containers still to come (see `finish_snapshot_version`).
struct ObjectSnapshot {
  objects::Object object;
  common::Sha256 columns;
};

// The object `id` read once, as above; none when no object has the id. A row
// that `get_object` refuses is the same database error.
sqlite::Result<std::optional<ObjectSnapshot>> read_object_snapshot(sqlite::Connection& conn, std::string_view id);

// The snapshot version of the object read: its containers now, then the
// digest, equal to `object_snapshot_version` for the same state.
// REQUIRES: called at most once per snapshot (it finishes `columns`).
sqlite::Result<std::string> finish_snapshot_version(sqlite::Connection& conn, ObjectSnapshot& snapshot);

// Whether any 'in' relation points to the object.
sqlite::Result<bool> has_children(sqlite::Connection& conn, std::string_view id);

// The first problem text of the item ("no longer exists", "not a note",
// "already trashed or archived", "protected", "contains other items",
// "outside the scopes you allowed", "changed since the AI looked at it"), or
// none when the note may be moved.
sqlite::Result<std::optional<std::string>> check_cleanup_item(sqlite::Connection& conn, const RequestItem& item,
                                                              std::string_view scope_id,
                                                              const std::optional<std::string>& favourite_id);

// The same check of an item whose object the caller has read already: null
// when no object has the id. Finishes the snapshot's version when it gets that
// far, so the snapshot's `columns` are spent afterwards; its `object` is left
// as read.
sqlite::Result<std::optional<std::string>> check_cleanup_item(sqlite::Connection& conn, const RequestItem& item,
                                                              ObjectSnapshot* snapshot, std::string_view scope_id,
                                                              const std::optional<std::string>& favourite_id);

}  // namespace corvane::mcp
