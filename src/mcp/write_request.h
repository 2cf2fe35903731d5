// The MCP write protocol's two JSON records: a `Request` that the MCP server
// queues in `mcp_write_requests.request`, and the `WriteEvent` of an applied
// write kept in `mcp_write_events.payload` until the page takes it.
//
// Pure functions of their input; any thread. The reading error texts reach the
// MCP server in the request's answer, so they are part of the protocol.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"

namespace corvane::mcp {

// Props of a request: an object whose members are in ascending byte order of
// their keys, each key once (the later of two equal keys wins).
using PropsMap = json::Object;

struct UpdateRequest {
  std::string id;
  std::int64_t expected_updated_at = 0;
  std::string title;
  std::string content;
  PropsMap props;
  bool operator==(const UpdateRequest&) const = default;
};

struct CreateRequest {
  std::optional<std::string> id;
  std::string type;
  std::string title;
  std::string content;
  PropsMap props;
  std::optional<std::string> parent_id;
  bool operator==(const CreateRequest&) const = default;
};

struct UndoRequest {
  std::string id;
  std::int64_t history_id = 0;
  std::optional<std::int64_t> expected_updated_at;
  bool operator==(const UndoRequest&) const = default;
};

// The variants in their declared order: update, create, undo.
using Request = std::variant<UpdateRequest, CreateRequest, UndoRequest>;

struct WriteEvent {
  std::string id;
  std::string type;
  std::string event;  // "object.created" or "object.updated"
  std::optional<std::string> previous_props;
  bool operator==(const WriteEvent&) const = default;
};

// Reads one request (object form with the `action` tag anywhere, or array
// form). The error is its display text, with " at line L column C" where the
// error carries a position.
std::expected<Request, std::string> parse_mcp_write_request(std::string_view text);

// Compact JSON {"id","type","event","previousProps"}, previousProps null when none.
std::string write_event_json(const WriteEvent& event);

// Reads a payload written by write_event_json (object or array form).
std::expected<WriteEvent, std::string> parse_write_event(std::string_view text);

}  // namespace corvane::mcp
