// The places in which a connected AI may propose to move notes to the Trash:
// "workspace" or the id of an active project, allowed while its row of
// `mcp_cleanup_scopes` exists.
//
// Every operation runs on the caller's connection under the AppState lock.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite.h"

namespace corvane::mcp {

inline constexpr std::string_view kWorkspaceScope = "workspace";
// How many 'in' relations the membership walk follows before it gives up.
inline constexpr int kMaxScopeDepth = 64;

// The allowed scope ids in ascending byte order (creates the tables first).
sqlite::Result<std::vector<std::string>> load_cleanup_scopes(sqlite::Connection& conn);

// "workspace" or an untrashed project; otherwise "only the workspace or an
// active project can be a cleanup scope", or a database error's text.
std::expected<void, std::string> validate_cleanup_scope(sqlite::Connection& conn, std::string_view scope_id);

// Allows (INSERT OR IGNORE, keeping the first enabled_at) or forbids (DELETE)
// a scope. Allowing a new scope needs `confirmed`, else "Confirmation required
// to allow AI cleanup in a new scope.". Forbidding a scope that has a row
// deletes it without validating it (a trashed or deleted project's grant can
// be withdrawn).
std::expected<void, std::string> store_cleanup_scope(sqlite::Connection& conn, std::string_view scope_id, bool enabled,
                                                     bool confirmed);

// Whether the object lies inside the allowed scope: any object for an allowed
// "workspace"; for an allowed project, a parent chain of at most 64 'in'
// lookups reaching it (the object itself is never its own scope).
sqlite::Result<bool> in_cleanup_scope(sqlite::Connection& conn, std::string_view object_id, std::string_view scope_id);

}  // namespace corvane::mcp
