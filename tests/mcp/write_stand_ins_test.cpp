// Stand-ins for the request reader and the apply, linked into the tests only
// until their real code is merged: creates with a given id, updates of a
// title, "Object not found." for a missing object.
#include <optional>
#include <string>

#include "common/json.h"
#include "mcp/write_apply.h"
#include "mcp/write_request.h"
#include "objects/store.h"

namespace corvane::mcp {

namespace {

// Turns request and event text into typed values and applies requests straight to the objects
// table. A request's action picks the Request alternative, apply_mcp_write branches on it to
// insert a row or change a title, and the answer carries a WriteEvent for the caller. Both parsers
// read text members through one helper that makes a missing or non-string member empty text, so a
// wrong field is not an error in itself.
std::string member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->is_string() ? m->as_string() : std::string();
}

}  // namespace

std::expected<Request, std::string> parse_mcp_write_request(std::string_view text) {
  auto v = json::parse(text);
  if (!v) {
    // Empty input gets a fixed message in place of the JSON parser's own; other bad input passes
    // the parser's error through.
    return std::unexpected(text.empty() ? std::string("EOF while parsing a value at line 1 column 0")
                                        : v.error().to_string());
  }
  if (member(*v, "action") == "create") {
    return CreateRequest{member(*v, "id"), member(*v, "type"), member(*v, "title"), member(*v, "content"), {},
                         std::nullopt};
  }
  if (member(*v, "action") == "update") {
    return UpdateRequest{member(*v, "id"), 0, member(*v, "title"), member(*v, "content"), {}};
  }
  return std::unexpected(std::string("unknown action"));
}

std::string write_event_json(const WriteEvent& e) {
  return json::write(json::Object{{"id", e.id},
                                  {"type", e.type},
                                  {"event", e.event},
                                  {"previousProps", e.previous_props ? json::Value(*e.previous_props) : json::Value()}});
}

std::expected<WriteEvent, std::string> parse_write_event(std::string_view text) {
  auto v = json::parse(text);
  if (!v) {
    return std::unexpected(v.error().to_string());
  }
  const json::Value* id = v->find("id");
  if (id == nullptr || !id->is_string()) {
    return std::unexpected(std::string("bad id"));
  }
  // Anything but a string here becomes nullopt. write_event_json writes an absent value as null,
  // so an event without previous props survives the round trip.
  const json::Value* previous = v->find("previousProps");
  return WriteEvent{id->as_string(), member(*v, "type"), member(*v, "event"),
                    previous != nullptr && previous->is_string() ? std::optional(previous->as_string())
                                                                 : std::nullopt};
}

std::string AppliedWrite::response_json() const {
  return json::write(json::Object{{"historyId", history_id ? json::Value(*history_id) : json::Value()}, {"id", id}});
}

std::expected<AppliedWrite, std::string> apply_mcp_write(sqlite::Connection& conn, Request request) {
  if (auto* create = std::get_if<CreateRequest>(&request)) {
    // The id is dereferenced unchecked, so a create must carry one. The parser above always sets
    // it, to empty text if the member is missing.
    auto made = objects::insert_object(conn, *create->id, create->type, create->title, create->content, "{}",
                                       std::nullopt);
    if (!made) {
      return std::unexpected(made.error().to_string());
    }
    return AppliedWrite{std::nullopt, made->id, WriteEvent{made->id, made->type, "object.created", std::nullopt}};
  }
  auto& update = std::get<UpdateRequest>(request);
  auto changed = conn.execute("UPDATE objects SET title = ?2 WHERE id = ?1", {update.id, update.title});
  // A failed statement and an id that matches no row give the same answer; the SQL error is not
  // passed on.
  if (!changed || *changed == 0) {
    return std::unexpected(std::string("Object not found."));
  }
  // The type and previous props are constants, not read from the updated row.
  return AppliedWrite{std::nullopt, update.id, WriteEvent{update.id, "note", "object.updated", "{}"}};
}

}  // namespace corvane::mcp
