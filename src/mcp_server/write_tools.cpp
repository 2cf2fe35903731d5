// The tools that change records. In propose-only mode an update is only
// checked and described; in the normal mode each write becomes one queued
// request that the application applies or refuses. The checks made here are
// reads that spare the agent a round trip; the application makes them again
// when it applies the request.
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "import_export/content_format.h"
#include "import_export/markdown_to_doc.h"
#include "mcp/write_apply.h"
#include "mcp/write_request.h"
#include "mcp_server/arguments.h"
#include "mcp_server/tool_support.h"

namespace corvane::mcp_server {
namespace {

constexpr std::string_view kStaleProposalText = "Conflict: the object changed after the proposal was prepared.";

// An update as the agent sent it.
struct UpdateArguments {
  std::string id;
  std::int64_t expected_updated_at = 0;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<json::Object> props;
  std::optional<std::string> reason;
};

std::expected<UpdateArguments, std::string> read_update(const json::Object& arguments) {
  const Arguments args(arguments);
  UpdateArguments update;
  auto id = args.required_string("id");
  if (!id) {
    return std::unexpected(id.error());
  }
  update.id = std::move(*id);
  auto expected = args.required_int("expectedUpdatedAt");
  if (!expected) {
    return std::unexpected(expected.error());
  }
  update.expected_updated_at = *expected;
  for (auto [name, field] : {std::pair{"title", &update.title}, std::pair{"content", &update.content},
                             std::pair{"reason", &update.reason}}) {
    auto value = args.optional_string(name);
    if (!value) {
      return std::unexpected(value.error());
    }
    *field = std::move(*value);
  }
  auto props = args.optional_object("props");
  if (!props) {
    return std::unexpected(props.error());
  }
  update.props = std::move(*props);
  return update;
}

// The object MCP may change, when an AI may also read it and it has not
// changed since the agent read it.
std::expected<mcp::GatedObject, std::string> gate_update(sqlite::Connection& conn, const UpdateArguments& update) {
  auto policy = read_policy(conn);
  if (!policy) {
    return std::unexpected(policy.error());
  }
  if (auto readable = read_ai_object(conn, update.id, *policy); !readable) {
    return std::unexpected(readable.error());
  }
  auto gated = mcp::check_mcp_object_gate(conn, update.id);
  if (!gated) {
    return std::unexpected(gated.error());
  }
  if (gated->object.updated_at != update.expected_updated_at) {
    return std::unexpected(std::string(kStaleProposalText));
  }
  return gated;
}

// Content in the document form is kept; any other text is markdown and is
// read into a document.
std::string document_text(std::string content) {
  if (import_export::read_content(content).form == import_export::ContentForm::Document) {
    return content;
  }
  return json::write(import_export::markdown_to_document(content));
}

// The current props with `patch` laid over them: each member replaces the
// current one, a null member removes it.
json::Object patch_props(json::Object current, const json::Object& patch) {
  for (const auto& [name, value] : patch) {
    if (value.is_null()) {
      current.erase(name);
    } else {
      current.set(name, value);
    }
  }
  current.sort_keys();
  return current;
}

json::Value optional_value(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

// Queues the request and answers the application's response: the response
// text itself when the write was applied, its `error` as a failure otherwise.
ToolResult queue(ToolContext& context, json::Object request) {
  std::string text = json::write(json::Value(std::move(request)));
  // The request must read back as the application will read it; a failure
  // here is a fault of this program, reported rather than queued.
  if (auto parsed = mcp::parse_mcp_write_request(text); !parsed) {
    return std::unexpected("The server built an unreadable request: " + parsed.error());
  }
  auto answer = queue_write(context.conn, text, context.write_wait);
  if (!answer) {
    return std::unexpected(answer.error());
  }
  auto response = json::parse(answer->response);
  if (response && response->is_object()) {
    if (const json::Value* error = response->as_object().find("error"); error != nullptr) {
      return std::unexpected(error->is_string() ? error->as_string() : json::write(*error));
    }
  }
  return json::Value(json::Text{std::move(answer->response)});
}

}  // namespace

ToolResult propose_object_update_only(ToolContext& context, const json::Object& arguments) {
  auto update = read_update(arguments);
  if (!update) {
    return std::unexpected(update.error());
  }
  auto checked = in_read_transaction(context.conn, [&]() -> ToolResult {
    auto gated = gate_update(context.conn, *update);
    if (!gated) {
      return std::unexpected(gated.error());
    }
    return json::Value(nullptr);
  });
  if (!checked) {
    return checked;
  }
  json::Object proposal{{"id", update->id}, {"expectedUpdatedAt", update->expected_updated_at}};
  proposal.emplace_back("title", optional_value(update->title));
  proposal.emplace_back("content", optional_value(update->content));
  proposal.emplace_back("props", update->props ? json::Value(std::move(*update->props)) : json::Value(nullptr));
  proposal.emplace_back("reason", optional_value(update->reason));
  json::Object result;
  result.emplace_back("proposal", json::Value(std::move(proposal)));
  result.emplace_back("message", json::Value(kAwaitingApprovalText));
  return result;
}

ToolResult propose_object_update_queued(ToolContext& context, const json::Object& arguments) {
  auto update = read_update(arguments);
  if (!update) {
    return std::unexpected(update.error());
  }
  json::Object request;
  auto built = in_read_transaction(context.conn, [&]() -> ToolResult {
    auto gated = gate_update(context.conn, *update);
    if (!gated) {
      return std::unexpected(gated.error());
    }
    // What the agent left out stays as it is: the request carries the whole
    // new state, so the current title, content and props fill the gaps.
    objects::Object& current = gated->object;
    request = json::Object{{"action", "update"}, {"id", update->id}};
    request.emplace_back("expectedUpdatedAt", json::Value(update->expected_updated_at));
    request.emplace_back("title", json::Value(update->title ? std::move(*update->title) : std::move(current.title)));
    request.emplace_back("content", json::Value(update->content ? document_text(std::move(*update->content))
                                                                : std::move(current.content)));
    request.emplace_back("props", update->props ? patch_props(std::move(gated->props), *update->props)
                                                : json::Value(std::move(gated->props)));
    if (update->reason) {
      request.emplace_back("reason", json::Value(std::move(*update->reason)));
    }
    return json::Value(nullptr);
  });
  if (!built) {
    return built;
  }
  return queue(context, std::move(request));
}

ToolResult create_note(ToolContext& context, const json::Object& arguments) {
  const Arguments args(arguments);
  auto type = args.required_string("type");
  if (!type) {
    return std::unexpected(type.error());
  }
  auto title = args.required_string("title");
  if (!title) {
    return std::unexpected(title.error());
  }
  auto content = args.optional_string("content");
  if (!content) {
    return std::unexpected(content.error());
  }
  auto props = args.optional_object("props");
  if (!props) {
    return std::unexpected(props.error());
  }
  auto parent_id = args.optional_string("parentId");
  if (!parent_id) {
    return std::unexpected(parent_id.error());
  }
  json::Object request{{"action", "create"}, {"type", std::move(*type)}, {"title", std::move(*title)}};
  request.emplace_back("content", json::Value(*content ? document_text(std::move(**content))
                                                       : std::string(import_export::kEmptyDocument)));
  json::Object new_props = props->value_or(json::Object{});
  new_props.sort_keys();
  request.emplace_back("props", json::Value(std::move(new_props)));
  if (*parent_id) {
    request.emplace_back("parentId", json::Value(std::move(**parent_id)));
  }
  return queue(context, std::move(request));
}

ToolResult undo_note_update(ToolContext& context, const json::Object& arguments) {
  const Arguments args(arguments);
  auto id = args.required_string("id");
  if (!id) {
    return std::unexpected(id.error());
  }
  auto history_id = args.required_int("historyId");
  if (!history_id) {
    return std::unexpected(history_id.error());
  }
  auto expected = args.optional_int("expectedUpdatedAt");
  if (!expected) {
    return std::unexpected(expected.error());
  }
  auto readable = in_read_transaction(context.conn, [&]() -> ToolResult {
    auto policy = read_policy(context.conn);
    if (!policy) {
      return std::unexpected(policy.error());
    }
    if (auto object = read_ai_object(context.conn, *id, *policy); !object) {
      return std::unexpected(object.error());
    }
    return json::Value(nullptr);
  });
  if (!readable) {
    return readable;
  }
  json::Object request{{"action", "undo"}, {"id", std::move(*id)}, {"historyId", *history_id}};
  if (*expected) {
    request.emplace_back("expectedUpdatedAt", json::Value(**expected));
  }
  return queue(context, std::move(request));
}

}  // namespace corvane::mcp_server
