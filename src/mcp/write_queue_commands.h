// Command-table entry of the write queue: mcp_take_write_events, which hands
// the page the events of the MCP writes applied since its last call.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::mcp {

std::span<const app::CommandEntry> mcp_queue_commands();

}  // namespace corvane::mcp
