// One pass over the MCP write queue, and the page's take of the write events
// that applied writes leave behind.
//
// Both run on the caller's connection under the AppState lock. The MCP server
// writes the same file from its own process, so both take the write lock up
// front ("BEGIN IMMEDIATE").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/sqlite.h"
#include "mcp/write_request.h"

namespace corvane::mcp {

// "Queued MCP write expired before Corvane could process it. Prepare the change again."
extern const char* const kWriteExpiredText;

// Retires expired and old rows, applies up to 20 waiting requests (oldest by
// rowid), each in its own savepoint, answers each in its row, audits failures
// of durable requests and leaves one event per applied request. Answers the
// events of the applied requests in order. An idle queue is one read-only
// query and no transaction. A row that cannot be read (a request that is not
// text, a `durable` that is not an integer) is answered alone with the read
// error and the pass goes on; any other database error rolls the whole pass
// back and is returned.
sqlite::Result<std::vector<WriteEvent>> process_mcp_write_queue(sqlite::Connection& conn, std::int64_t now_ms);

// Takes every stored write event in insertion order and deletes them, in one
// transaction. A stored payload that cannot be read is dropped with one stderr
// line "MCP write event dropped: {error}" and the others are still answered.
// Error: the database error's display text (nothing deleted).
std::expected<std::vector<WriteEvent>, std::string> take_mcp_write_events(sqlite::Connection& conn);

}  // namespace corvane::mcp
