/*
 * Holds the table of tools and the two ways into it, listing and running. Both go through
 * tools_for, which filters the table by mode, so a client can call exactly the tools it is shown.
 * To run one, the caller passes what find_tool returned to call_tool, which gives the arguments to
 * the handler and wraps success and failure in the same content shape. The input schemas are only
 * sent to the client: the code here checks that the arguments are an object, and leaves their
 * fields to the handlers.
 */
#include "mcp_server/tools.h"

#include <array>

namespace corvane::mcp_server {
namespace {

// The ProposeOnly text of propose_object_update. It shares its tool name with the next text, so
// the description is what tells the client that this mode writes nothing.
constexpr std::string_view kProposeDescription =
    "Propose a change to one record for the user to review in Corvane; nothing is written. Read the record "
    "with get_note first, pass its id and its updated_at as expectedUpdatedAt, and only the fields that "
    "change. The answer is a proposal that still needs the user's approval.";

// The Normal text of the same tool name. It refers to undo_note_update, which is offered in Normal
// mode only, so it would mislead a client in the other mode.
constexpr std::string_view kQueuedUpdateDescription =
    "Ask Corvane to change one record. Read it with get_note first, pass its id and its updated_at as "
    "expectedUpdatedAt, and only the fields that change: a title or content left out stays as it is, and "
    "props changes only the properties it names (null removes one). Properties beginning with _ are never "
    "changed. Corvane applies the change while it runs and allows edits; the answer's historyId undoes it "
    "with undo_note_update.";

// Both propose_object_update entries use this schema. The adjacent raw literals join into one JSON
// text, so each piece must bring its own commas and braces. A slip still compiles and shows only
// when tool_list_json parses the text.
constexpr std::string_view kUpdateSchema =
    R"({"type":"object","properties":{"id":{"type":"string","description":"The record's id."},)"
    R"("expectedUpdatedAt":{"type":"integer","description":"The record's updated_at as get_note gave it."},)"
    R"("title":{"type":"string","description":"The new title."},)"
    R"("content":{"type":"string","description":"The whole new content: markdown, or a document JSON tree."},)"
    R"("props":{"type":"object","description":"Only the properties that change; null removes one."},)"
    R"("reason":{"type":"string","description":"Why the change is asked for."}},)"
    R"("required":["id","expectedUpdatedAt"]})";

// The order here is the order of the list. Five entries serve both modes, one only ProposeOnly and
// five only Normal, which makes 6 tools in ProposeOnly and 10 in Normal. A name may appear twice
// only when the modes do not overlap, as with propose_object_update. The array size must match the
// entries: a larger one would add nameless tools that default to ToolModes::Both and a null
// handler, and these would be listed too. Limits and defaults in the schemas are statements to the
// client, so a change there must agree with the handler.
const std::array<Tool, 11> kTools = {{
    {"search_notes",
     "Full-text search over the titles and content of workspace records. Send a short query of meaningful "
     "words, and a type only when the user named one. Results are candidates without their content: read the "
     "ones that matter with get_note.",
     R"({"type":"object","properties":{"query":{"type":"string","minLength":1,)"
     R"("description":"Words to look for in titles and content."},)"
     R"("type":{"type":"string","description":"Only records of this type."},)"
     R"("limit":{"type":"integer","minimum":1,"maximum":50,"default":20}},"required":["query"]})",
     ToolModes::Both, &search_notes},
    {"list_notes",
     "List workspace records, most recently updated first, optionally of one type (task, issue, note, ...). "
     "For recent or type-based questions without a search phrase. Results carry no content: read records "
     "with get_note before summarising them.",
     R"({"type":"object","properties":{"type":{"type":"string","description":"Only records of this type."},)"
     R"("limit":{"type":"integer","minimum":1,"maximum":100,"default":20},)"
     R"("offset":{"type":"integer","minimum":0,"default":0}}})",
     ToolModes::Both, &list_notes},
    {"get_note",
     "Read one record by id: the object with its content and properties, its snapshot version and its "
     "relations to other records. Keep its id and updated_at for a later proposal.",
     R"({"type":"object","properties":{"id":{"type":"string","description":"The record's id."}},)"
     R"("required":["id"]})",
     ToolModes::Both, &get_note},
    {"list_types",
     "List the record types of the workspace with their schemas (fields and allowed statuses). Use it when a "
     "type or status name is uncertain; only task, issue and note can be created.",
     R"({"type":"object","properties":{}})", ToolModes::Both, &list_types},
    {"list_changes",
     "Changes to workspace records (created, updated, deleted), oldest first. Without after, the latest ones; "
     "pass the answer's cursor as after to get the changes that follow.",
     R"({"type":"object","properties":{"after":{"type":"integer","minimum":0,)"
     R"("description":"The cursor of an earlier answer."},)"
     R"("limit":{"type":"integer","minimum":1,"maximum":100,"default":20}}})",
     ToolModes::Both, &list_changes},
    {"propose_object_update", kProposeDescription, kUpdateSchema, ToolModes::ProposeOnly,
     &propose_object_update_only},
    {"propose_object_update", kQueuedUpdateDescription, kUpdateSchema, ToolModes::Normal,
     &propose_object_update_queued},
    {"create_note",
     "Ask Corvane to create a task, issue or note, optionally inside an active project, folder or space "
     "(parentId, checked with get_note first). Content may be markdown. The answer holds the new record's id.",
     R"({"type":"object","properties":{"type":{"type":"string","enum":["task","issue","note"]},)"
     R"("title":{"type":"string","minLength":1},)"
     R"("content":{"type":"string","description":"Markdown, or a document JSON tree."},)"
     R"("props":{"type":"object","description":"Only relevant properties."},)"
     R"("parentId":{"type":"string","description":"An active project, folder or space."}},)"
     R"("required":["type","title"]})",
     ToolModes::Normal, &create_note},
    {"undo_note_update",
     "Undo a change made with propose_object_update, by the record's id and the historyId that change "
     "answered. Refused when the record changed since.",
     R"({"type":"object","properties":{"id":{"type":"string"},"historyId":{"type":"integer"},)"
     R"("expectedUpdatedAt":{"type":"integer","description":"The record's updated_at as get_note gave it."}},)"
     R"("required":["id","historyId"]})",
     ToolModes::Normal, &undo_note_update},
    {"propose_note_cleanup",
     "Propose moving notes to the Trash. Every note must lie in a scope the user allowed (scopeId: "
     "\"workspace\" or a project id), hold no other records and be unchanged since it was read (pass the "
     "version get_note gave). Nothing moves until the user approves in Corvane; ask get_note_cleanup later.",
     R"({"type":"object","properties":{"scopeId":{"type":"string","description":"\"workspace\" or a project id."},)"
     R"("items":{"type":"array","minItems":1,"maxItems":20,"items":{"type":"object","properties":{)"
     R"("id":{"type":"string"},"version":{"type":"string","description":"The version get_note gave."}},)"
     R"("required":["id"]}},"reason":{"type":"string"}},"required":["scopeId","items","reason"]})",
     ToolModes::Normal, &propose_note_cleanup},
    {"get_note_cleanup",
     "The state of a request made with propose_note_cleanup: its status (pending, applied, rejected, conflict "
     "or expired), when it was decided and the detail.",
     R"({"type":"object","properties":{"requestId":{"type":"string"}},"required":["requestId"]})",
     ToolModes::Normal, &get_note_cleanup},
}};

bool offered(const Tool& tool, Mode mode) {
  // There is no default case, so a compiler can warn when a new ToolModes value is not handled.
  switch (tool.modes) {
    case ToolModes::Both:
      return true;
    case ToolModes::ProposeOnly:
      return mode == Mode::ProposeOnly;
    case ToolModes::Normal:
      return mode == Mode::Normal;
  }
  // Reached only when `modes` holds none of the named values; such a tool stays hidden.
  return false;
}

// `text` is the text's string literal, written already.
json::Value tool_result(json::Text text, bool is_error) {
  json::Object item{{"type", "text"}};
  item.emplace_back("text", json::Value(std::move(text)));
  json::Object result;
  result.emplace_back("content", json::Value(json::Array{json::Value(std::move(item))}));
  // Written on success too, as false, so the key is present in each result.
  result.emplace_back("isError", json::Value(is_error));
  return result;
}

}  // namespace

// The pointers refer to the entries of kTools, which live as long as the program, so they stay
// valid after the vector is gone. find_tool relies on this when it returns one from a temporary
// vector.
std::vector<const Tool*> tools_for(Mode mode) {
  std::vector<const Tool*> out;
  for (const Tool& tool : kTools) {
    if (offered(tool, mode)) {
      out.push_back(&tool);
    }
  }
  return out;
}

const Tool* find_tool(Mode mode, std::string_view name) {
  // The search must run over the filtered list. In Normal mode, "propose_object_update" looked up
  // in the whole table would match the ProposeOnly entry first and run the wrong handler. The
  // comparison is exact, including case.
  for (const Tool* tool : tools_for(mode)) {
    if (tool->name == name) {
      return tool;
    }
  }
  return nullptr;
}

json::Value tool_list_json(Mode mode) {
  json::Array tools;
  for (const Tool* tool : tools_for(mode)) {
    // The schema is stored as text but has to appear in the answer as a nested object, so it is
    // parsed here, anew for each listing.
    auto schema = json::parse(tool->input_schema);
    json::Object entry{{"name", tool->name}, {"description", tool->description}};
    // A schema that does not parse is listed as {}, which keeps the tool in the list, though
    // without a description of its arguments.
    entry.emplace_back("inputSchema", schema ? std::move(*schema) : json::Value(json::Object{}));
    tools.emplace_back(std::move(entry));
  }
  json::Object result;
  result.emplace_back("tools", json::Value(std::move(tools)));
  return result;
}

json::Value call_tool(const Tool& tool, ToolContext& context, const json::Value* arguments) {
  // A named object lets the conditional below yield a reference on both branches; with a temporary
  // there, the client's arguments would be copied.
  static const json::Object kNoArguments;
  // Absent arguments and a JSON null both count as none. Anything else that is not an object, such
  // as [1], is refused before the handler runs.
  if (arguments != nullptr && !arguments->is_null() && !arguments->is_object()) {
    return tool_result(json::Text{json::quote("Arguments must be an object.")}, true);
  }
  const json::Object& args = arguments != nullptr && arguments->is_object() ? arguments->as_object() : kNoArguments;
  // The handler is called without a null check, so each table entry must name one.
  ToolResult answer = tool.handler(context, args);
  if (!answer) {
    // The handler's error is plain text, while tool_result expects a finished string literal,
    // hence the quoting.
    return tool_result(json::Text{json::quote(answer.error())}, true);
  }
  // The result's compact JSON is the text; written straight as a string
  // literal, the record's content is escaped in one pass instead of two.
  json::Text text;
  // An answer of {"id":"a"} is appended as "{\"id\":\"a\"}", with its outer quotes, so it must not
  // go through json::quote again.
  json::append_written_quoted(text.text, *answer);
  return tool_result(std::move(text), false);
}

}  // namespace corvane::mcp_server
