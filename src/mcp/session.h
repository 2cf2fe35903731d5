// The session rows that tell the MCP server which run of the application is
// current and alive, and the clock of the cleanup feature.
//
// Every operation runs on the caller's connection under the AppState lock the
// caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/sqlite.h"

namespace corvane::mcp {

namespace mcp_cleanup {
// Whole milliseconds since the Unix epoch by the system clock; 0 before it.
std::int64_t now_ms();
}  // namespace mcp_cleanup

// Writes the one row of `mcp_cleanup_session` (id 1): the session id, now and
// the favourite note id (NULL when none). All three columns are replaced, so a
// missing favourite clears the stored one. Creates the cleanup tables first.
sqlite::Result<void> upsert_cleanup_session(sqlite::Connection& conn, std::string_view session_id,
                                            const std::optional<std::string>& favourite_id);

// The favourite note id stored in the session row when that row carries
// `session_id`; none for no row, another session's row or a NULL favourite.
sqlite::Result<std::optional<std::string>> current_favourite_id(sqlite::Connection& conn,
                                                                std::string_view session_id);

}  // namespace corvane::mcp
