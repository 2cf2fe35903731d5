/*
 * Applies one requested change to a stored object: an update, a creation or an undo.
 * apply_mcp_write checks the settings, then branches on the kind of request. Updates and undos
 * pass check_mcp_object_gate, take their properties from merge_mcp_props and reach the store
 * through update_as_mcp. An update also keeps the former title, content and props under its new
 * history id, where a later undo finds them. No transaction is opened in this code, so keeping an
 * edit and its undo row together is up to the caller.
 */
#include "mcp/write_apply.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "common/uuid.h"
#include "objects/edit.h"
#include "objects/store.h"
#include "objects/types.h"

namespace corvane::mcp {
namespace {

using Failure = std::unexpected<std::string>;

// Goes into the writer field of an edit. apply_undo takes a history entry that has a writer only
// if an undo row exists for it.
constexpr std::string_view kWriter = "mcp";
constexpr std::string_view kEditsOff = "Edits through MCP are turned off in Corvane.";
constexpr std::string_view kNotFound = "Object not found.";
constexpr std::string_view kProtectedItem = "This item is protected from AI in Corvane.";
constexpr std::string_view kProposalConflict = "Conflict: the object changed after the proposal was prepared.";
constexpr std::string_view kUndoConflict = "Conflict: the object changed after the MCP update.";
constexpr std::string_view kEmptyTitle = "Title cannot be empty.";
constexpr std::string_view kProtectedProps = "Protected properties cannot be set through MCP.";
constexpr std::string_view kBadParent = "parentId must reference an active project, folder, or space.";
constexpr std::string_view kStatusNotText = "Status must be text.";
constexpr std::string_view kHistoryNotFound = "History entry not found.";
constexpr std::string_view kVersionRequired = "expectedUpdatedAt is required to undo this history entry.";
constexpr std::string_view kCreatedEvent = "object.created";
constexpr std::string_view kUpdatedEvent = "object.updated";
constexpr std::string_view kProtectedFlag = "_protected";
constexpr std::string_view kStatus = "status";

// Protected by exact name, since these lack the leading underscore that protects other properties.
constexpr std::array<std::string_view, 6> kFinanceProps = {"openingCash",    "baseCurrency",      "plannedBudget",
                                                           "approvedBudget", "financeVisibility", "budgetAlertThreshold"};
constexpr std::array<std::string_view, 3> kCreatableTypes = {"task", "note", "issue"};
constexpr std::array<std::string_view, 7> kChangeableTypes = {"task",   "note",     "todo",
                                                              "issue",  "ticket",   "bookmark",
                                                              "knowledge_article"};
// These are not changeable either; the list only alters the answer, which is "not found" instead
// of a text naming the type.
constexpr std::array<std::string_view, 3> kHiddenTypes = {"vendor", "time_entry", "financial_entry"};
constexpr std::array<std::string_view, 3> kContainerTypes = {"project", "folder", "space"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

Failure fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Props text in map form; none when it is not a JSON object.
std::optional<PropsMap> props_map(std::string_view text) {
  // The gate and is_active_container refuse an object whose props give none here, so unreadable
  // props block it instead of passing for empty ones.
  auto value = json::parse(text);
  if (!value || !value->is_object()) {
    return std::nullopt;
  }
  json::to_map_form(*value);
  return std::move(value->as_object());
}

// A "_protected" member with any value but false.
bool marked_protected(const PropsMap& props) {
  const json::Value* flag = props.find(kProtectedFlag);
  // Null, 0 and the text "false" protect as well; a JSON false or a missing member leaves the
  // object open.
  return flag != nullptr && !(flag->is_bool() && !flag->as_bool());
}

// Keys are sorted so that the order in which a request lists its properties does not reach the
// stored text.
std::string compact(const PropsMap& map) {
  return json::write(json::Value(map), json::WriteOptions{.sort_keys = true});
}

bool live(const objects::Object& object) { return !object.archived_at && !object.trashed_at; }

// What a status folds to before it is compared with the type's options.
std::string status_alias(std::string folded) {
  // Expects lower-case input, which validate_mcp_status supplies. Text outside the three groups
  // comes back unchanged, so the second option lookup then repeats the first.
  if (folded == "to do" || folded == "to-do" || folded == "to_do") {
    return "todo";
  }
  if (folded == "in review" || folded == "in-review" || folded == "in_review") {
    return "review";
  }
  if (folded == "in progress" || folded == "in_progress") {
    return "in-progress";
  }
  return folded;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) {
      out += ", ";
    }
    out += item;
  }
  return out;
}

WriteEvent event_for(const objects::Object& object, std::string_view kind, std::optional<std::string> previous) {
  return WriteEvent{object.id, object.type, std::string(kind), std::move(previous)};
}

// A missing member and one of another type both give none. In apply_undo that leaves the title or
// content of the edit unset.
std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v == nullptr || !v->is_string()) {
    return std::nullopt;
  }
  return v->as_string();
}

// The store's edit, marked as written by MCP.
std::expected<objects::Object, std::string> update_as_mcp(sqlite::Connection& conn, std::string_view id,
                                                          objects::ObjectEdit edit, objects::HistorySource source) {
  // Set here for both callers, so neither an update nor an undo reaches the store without the
  // mark.
  edit.writer = std::string(kWriter);
  edit.source = source;
  auto updated = objects::update_object(conn, id, edit);
  if (!updated) {
    return std::unexpected(updated.error().to_string());
  }
  return std::move(*updated);
}

// The newest history id before the edit (0 without history).
sqlite::Result<std::int64_t> read_last_history_id(sqlite::Connection& conn, WriteStatements& statements) {
  auto stmt = statements.last_history.get(conn);
  if (!stmt) {
    return std::unexpected(stmt.error());
  }
  auto has = (*stmt)->step();
  if (!has) {
    return std::unexpected(has.error());
  }
  // An empty history is expected to give a row holding 0, so having no row at all is an error and
  // not a zero.
  if (!*has) {
    return std::unexpected(sqlite::Error::no_rows());
  }
  // Read before the reset, which ends the row. The reset in turn keeps the held statement from
  // staying open across the edit that follows.
  auto id = (*stmt)->row().get_int(0);
  (*stmt)->reset();
  return id;
}

// The edit's own "mcp" history entry: the newest of the object's entries after
// `before`; none when the store merged the edit into an earlier entry.
sqlite::Result<std::optional<std::int64_t>> find_mcp_entry(sqlite::Connection& conn, WriteStatements& statements,
                                                           std::int64_t before, std::string_view id) {
  auto stmt = statements.mcp_entry.get(conn);
  if (!stmt) {
    return std::unexpected(stmt.error());
  }
  if (auto b = (*stmt)->bind({before, id}); !b) {
    return std::unexpected(b.error());
  }
  auto has = (*stmt)->step();
  if (!has) {
    return std::unexpected(has.error());
  }
  if (!*has) {
    return std::optional<std::int64_t>{};
  }
  auto entry = (*stmt)->row().get_int(0);
  (*stmt)->reset();
  if (!entry) {
    return std::unexpected(entry.error());
  }
  return std::optional<std::int64_t>(*entry);
}

// Keeps the undo data of one history entry. `updated_at` is the object's version after the edit;
// apply_undo compares it with the version it finds and refuses once the object has moved on.
sqlite::Result<std::int64_t> keep_undo_row(sqlite::Connection& conn, WriteStatements& statements,
                                           std::int64_t history_id, std::int64_t updated_at,
                                           const std::string& patch) {
  auto stmt = statements.keep_undo.get(conn);
  if (!stmt) {
    return std::unexpected(stmt.error());
  }
  if (auto b = (*stmt)->bind({history_id, updated_at, std::string_view(patch)}); !b) {
    return std::unexpected(b.error());
  }
  return (*stmt)->execute();
}

// Gate, version, title and status are checked before the edit is stored. The last history id must
// be read before the edit: read afterwards, it would already count the new entry, and the search
// for entries after it would find none.
std::expected<AppliedWrite, std::string> apply_update(sqlite::Connection& conn, UpdateRequest request,
                                                    WriteStatements& statements) {
  auto gated = check_mcp_object_gate(conn, request.id);
  if (!gated) {
    return std::unexpected(gated.error());
  }
  const objects::Object& old = gated->object;
  if (old.updated_at != request.expected_updated_at) {
    return fail(kProposalConflict);
  }
  const std::string title(common::trim(request.title));
  if (title.empty()) {
    return fail(kEmptyTitle);
  }
  // Status is validated only when its presence or value differs from the stored one, so an object
  // holding a status its type no longer lists can still get a new title or text. Absent on both
  // sides counts as unchanged.
  const json::Value* new_status = request.props.find(kStatus);
  const json::Value* old_status = gated->props.find(kStatus);
  const bool status_changed =
      (new_status == nullptr) != (old_status == nullptr) || (new_status != nullptr && !(*new_status == *old_status));
  // Validation may respell or erase the status inside request.props, so `new_status` must not be
  // used after this.
  if (status_changed) {
    if (auto checked = validate_mcp_status(conn, old.type, request.props); !checked) {
      return std::unexpected(checked.error());
    }
  }
  const std::string props = compact(merge_mcp_props(gated->props, std::move(request.props)));
  // The state before the edit. Props go in as their stored text, a string inside the JSON, which
  // is why apply_undo parses the patch first and the props separately.
  const std::string patch = json::write(json::Value(json::Object{
      {"content", json::Value(old.content)}, {"props", json::Value(old.props)}, {"title", json::Value(old.title)}}));

  auto before = read_last_history_id(conn, statements);
  if (!before) {
    return std::unexpected(before.error().to_string());
  }
  objects::ObjectEdit edit;
  edit.title = title;
  // Title and props are handed on even when unchanged; content only when it differs.
  if (request.content != old.content) {
    edit.content = std::move(request.content);
  }
  edit.props = props;
  edit.expected_updated_at = request.expected_updated_at;
  auto updated = update_as_mcp(conn, request.id, std::move(edit), objects::HistorySource::Local);
  if (!updated) {
    return std::unexpected(updated.error());
  }
  auto entry = find_mcp_entry(conn, statements, *before, request.id);
  if (!entry) {
    return std::unexpected(entry.error().to_string());
  }
  std::optional<std::int64_t> history_id;
  // Without an entry of its own, or with a patch over the limit, the update still succeeds but
  // reports no history id, so the caller is not given an id that has no undo row behind it.
  if (*entry && patch.size() <= kMaxUndoPatchBytes) {
    auto kept = keep_undo_row(conn, statements, **entry, updated->updated_at, patch);
    if (!kept) {
      return std::unexpected(kept.error().to_string());
    }
    history_id = **entry;
  }
  return AppliedWrite{history_id, updated->id, event_for(*updated, kUpdatedEvent, old.props)};
}

// There is no object to gate yet, so the request itself is checked in full, parent included,
// before the insert.
std::expected<AppliedWrite, std::string> apply_create(sqlite::Connection& conn, CreateRequest request) {
  if (!one_of(kCreatableTypes, request.type)) {
    return std::unexpected(fmt::format("Type \"{}\" cannot be created through MCP.", request.type));
  }
  const std::string title(common::trim(request.title));
  if (title.empty()) {
    return fail(kEmptyTitle);
  }
  if (auto known = objects::ensure_type_exists(conn, request.type); !known) {
    return std::unexpected(known.error());
  }
  // Parsed only as a check: the text is stored as it was sent, not written out again.
  if (auto content = json::parse(request.content); !content) {
    return std::unexpected(content.error().to_string());
  }
  // Refused outright, whereas an update drops such properties and keeps the stored ones; a new
  // object has no stored value to keep.
  if (has_protected_mcp_prop(request.props)) {
    return fail(kProtectedProps);
  }
  if (request.parent_id) {
    auto parent = objects::get_object(conn, *request.parent_id);
    if (!parent) {
      return std::unexpected(parent.error().to_string());
    }
    if (!*parent || !is_active_container(**parent)) {
      return fail(kBadParent);
    }
  }
  // Works on request.props itself, so the insert below stores the status in the option's spelling,
  // or no status if it was blank.
  if (auto checked = validate_mcp_status(conn, request.type, request.props); !checked) {
    return std::unexpected(checked.error());
  }
  std::string id;
  // A supplied id is parsed and written out again, so what is stored is the text of the parsed
  // value and not the caller's spelling.
  if (request.id) {
    auto uuid = common::parse_uuid(*request.id);
    if (!uuid) {
      return std::unexpected(uuid.error());
    }
    id = uuid->to_string();
  } else {
    id = common::new_uuid_v4_text();
  }
  auto inserted = objects::insert_object(conn, id, request.type, title, request.content, compact(request.props),
                                         request.parent_id);
  if (!inserted) {
    return std::unexpected(inserted.error().to_string());
  }
  // A creation keeps no undo data, so its response carries "historyId":null.
  return AppliedWrite{std::nullopt, inserted->id, event_for(*inserted, kCreatedEvent, std::nullopt)};
}

// The history entry an undo puts back.
struct UndoEntry {
  // From the undo row when there is one, otherwise the history entry's own patch.
  std::string patch;
  std::optional<std::int64_t> updated_at;  // of the undo data; none for an entry without it
  bool has_undo_data = false;
};

// Puts an earlier state back as a new edit. It passes the same gate as an update, so an object
// that was protected, archived or trashed since then cannot be undone.
std::expected<AppliedWrite, std::string> apply_undo(sqlite::Connection& conn, const UndoRequest& request) {
  auto gated = check_mcp_object_gate(conn, request.id);
  if (!gated) {
    return std::unexpected(gated.error());
  }
  const objects::Object& current = gated->object;
  if (request.expected_updated_at && *request.expected_updated_at != current.updated_at) {
    return fail(kUndoConflict);
  }
  // The left join keeps entries without an undo row, and the last condition admits those only if
  // they have no writer; one with a writer and no undo row is answered as not found. Matching the
  // object id stops an entry of one object from being applied to another.
  auto entry = conn.query_optional_row(
      "SELECT COALESCE(u.patch, h.patch), u.updated_at, u.history_id IS NOT NULL FROM history h "
      "LEFT JOIN mcp_write_undo u ON u.history_id = h.id "
      "WHERE h.id = ?1 AND h.object_id = ?2 AND (u.history_id IS NOT NULL OR h.writer IS NULL)",
      {request.history_id, request.id}, [](const sqlite::Row& row) -> sqlite::Result<UndoEntry> {
        auto patch = row.get_text(0);
        if (!patch) {
          return std::unexpected(patch.error());
        }
        auto updated_at = row.get_opt_int(1);
        if (!updated_at) {
          return std::unexpected(updated_at.error());
        }
        auto has_undo_data = row.get_int(2);
        if (!has_undo_data) {
          return std::unexpected(has_undo_data.error());
        }
        return UndoEntry{std::move(*patch), *updated_at, *has_undo_data != 0};
      });
  if (!entry) {
    return std::unexpected(entry.error().to_string());
  }
  if (!*entry) {
    return fail(kHistoryNotFound);
  }
  // An entry without undo data carries no version of its own to check against:
  // without the caller's version it would silently revert every later change.
  if (!(*entry)->has_undo_data && !request.expected_updated_at) {
    return fail(kVersionRequired);
  }
  // The object must still be at the version the edit produced. If the edit gave 200 and a later
  // change 300, a caller sending 300 passes the first check but fails here, as undoing would also
  // discard the later change.
  if ((*entry)->updated_at && *(*entry)->updated_at != current.updated_at) {
    return fail(kUndoConflict);
  }
  auto patch = json::parse((*entry)->patch);
  if (!patch) {
    return std::unexpected(patch.error().to_string());
  }
  PropsMap restored;
  if (auto props_text = string_member(*patch, "props")) {
    restored = props_map(*props_text).value_or(PropsMap{});
  }
  objects::ObjectEdit edit;
  edit.title = string_member(*patch, "title");
  edit.content = string_member(*patch, "content");
  // Protected properties come from the object as it is now, not from the patch: if plannedBudget
  // has changed since, the undo keeps the present value.
  edit.props = compact(merge_mcp_props(gated->props, std::move(restored)));
  edit.expected_updated_at = current.updated_at;
  auto updated = update_as_mcp(conn, request.id, std::move(edit), objects::HistorySource::Restore);
  if (!updated) {
    return std::unexpected(updated.error());
  }
  // An undo stores no undo row of its own and so reports no history id.
  return AppliedWrite{std::nullopt, updated->id, event_for(*updated, kUpdatedEvent, current.props)};
}

}  // namespace

// Written by hand with the members in a fixed order, as in {"historyId":42,"id":"..."}. The id
// goes through append_quoted because it is text; the number needs no quoting.
std::string AppliedWrite::response_json() const {
  std::string out = "{\"historyId\":";
  out += history_id ? std::to_string(*history_id) : "null";
  out += ",\"id\":";
  json::append_quoted(out, id);
  out += '}';
  return out;
}

// Prepares the statement on first use and hands out the same one afterwards. Later calls ignore
// `conn`, so one HeldStatement must stay with one connection. The reset clears what an earlier use
// left behind, such as an early return on an error. The pointer leads into this object and is
// valid no longer than it.
sqlite::Result<sqlite::Statement*> HeldStatement::get(sqlite::Connection& conn) {
  if (!stmt_) {
    auto prepared = conn.prepare(sql_);
    if (!prepared) {
      return std::unexpected(prepared.error());
    }
    stmt_ = std::move(*prepared);
  }
  stmt_->reset();
  return &*stmt_;
}

// For a single write: settings are read afresh and the statements last for this call. A caller
// with several writes can share both through the other overload.
std::expected<AppliedWrite, std::string> apply_mcp_write(sqlite::Connection& conn, Request request) {
  WriteStatements statements;
  return apply_mcp_write(conn, std::move(request), read_mcp_settings(conn), statements);
}

std::expected<AppliedWrite, std::string> apply_mcp_write(sqlite::Connection& conn, Request request,
                                                         const sqlite::Result<McpSettings>& settings,
                                                         WriteStatements& statements) {
  // Settings that cannot be read refuse the write; falling back to the default would allow it.
  if (!settings) {
    return std::unexpected(settings.error().to_string());
  }
  if (!settings->allow_edits) {
    return fail(kEditsOff);
  }
  if (auto* update = std::get_if<UpdateRequest>(&request)) {
    return apply_update(conn, std::move(*update), statements);
  }
  if (auto* create = std::get_if<CreateRequest>(&request)) {
    return apply_create(conn, std::move(*create));
  }
  // Whatever is neither an update nor a creation is taken for an undo. Should the variant gain
  // another kind without a branch above, std::get would throw.
  return apply_undo(conn, std::get<UndoRequest>(request));
}

// The order decides what a caller learns. Missing, archived, trashed and hidden-type objects share
// one answer; other unsupported types are named; protection is looked at last. Props that cannot
// be read count as protected, because the flag cannot be ruled out.
std::expected<GatedObject, std::string> check_mcp_object_gate(sqlite::Connection& conn, std::string_view id) {
  auto found = objects::get_object(conn, id);
  if (!found) {
    return std::unexpected(found.error().to_string());
  }
  if (!*found || !live(**found)) {
    return fail(kNotFound);
  }
  objects::Object& object = **found;
  if (!one_of(kChangeableTypes, object.type)) {
    if (one_of(kHiddenTypes, object.type)) {
      return fail(kNotFound);
    }
    return std::unexpected(fmt::format("Objects of type \"{}\" cannot be changed through MCP.", object.type));
  }
  auto props = props_map(object.props);
  if (!props || marked_protected(*props)) {
    return fail(kProtectedItem);
  }
  // The parsed props travel beside the object, whose own props text stays as stored; apply_update
  // needs that text for the undo patch and the event.
  return GatedObject{std::move(object), std::move(*props)};
}

// The underscore rule covers `_protected` itself, so a request can neither set nor clear that
// flag.
bool is_protected_mcp_prop(std::string_view name) {
  return (!name.empty() && name.front() == '_') || one_of(kFinanceProps, name);
}

bool has_protected_mcp_prop(const PropsMap& props) {
  return std::ranges::any_of(props, [](const auto& member) { return is_protected_mcp_prop(member.first); });
}

PropsMap merge_mcp_props(const PropsMap& current, PropsMap incoming) {
  PropsMap merged;
  merged.reserve(incoming.size());
  for (auto& [key, value] : incoming) {
    if (!is_protected_mcp_prop(key)) {
      merged.push_back(std::move(key), std::move(value));
    }
  }
  for (const auto& [key, value] : current) {
    if (is_protected_mcp_prop(key)) {
      merged.set(key, value);
    }
  }
  merged.sort_keys();
  return merged;
}

// Checks the status and also normalises it in `props`, so callers must store the map after this
// call and not a copy taken before it.
std::expected<void, std::string> validate_mcp_status(sqlite::Connection& conn, std::string_view type,
                                                     PropsMap& props) {
  const json::Value* status = props.find(kStatus);
  if (status == nullptr) {
    return {};
  }
  // Null or blank text means no status. This comes before the schema lookup, so it is accepted
  // even for a type that has no status field.
  if (status->is_null() || (status->is_string() && common::trim(status->as_string()).empty())) {
    props.erase(kStatus);
    return {};
  }
  auto schema = objects::type_schema(conn, type);
  if (!schema) {
    return std::unexpected(schema.error().to_string());
  }
  const json::Value* fields = schema->find("fields");
  const json::Value* field = fields != nullptr ? fields->find(kStatus) : nullptr;
  if (field == nullptr) {
    return std::unexpected(fmt::format("Type \"{}\" has no status field.", type));
  }
  if (!status->is_string()) {
    return fail(kStatusNotText);
  }
  std::string trimmed(common::trim(status->as_string()));
  const json::Value* options = field->find("options");
  // Without a list of options any text is accepted and stored trimmed.
  if (options != nullptr && options->is_array()) {
    std::vector<std::string> allowed;
    for (const auto& option : options->as_array()) {
      if (option.is_string()) {
        allowed.push_back(option.as_string());
      }
    }
    const std::string folded = common::ascii_lower(trimmed);
    const std::string alias = status_alias(folded);
    auto match = [&](std::string_view wanted) {
      return std::ranges::find_if(allowed, [&](const std::string& a) { return common::ascii_lower(a) == wanted; });
    };
    // The caller's own wording is tried before the alias, so a type whose option is "To Do"
    // matches directly. For "In Progress" against an option "In-Progress", the folded "in
    // progress" finds nothing, the alias "in-progress" does, and the option's spelling is stored.
    auto found = match(folded);
    if (found == allowed.end()) {
      found = match(common::ascii_lower(alias));
    }
    if (found == allowed.end()) {
      return std::unexpected(
          fmt::format("Invalid status \"{}\" for {}. Allowed statuses: {}.", trimmed, type, join(allowed)));
    }
    trimmed = *found;
  }
  props.set(std::string(kStatus), json::Value(std::move(trimmed)));
  return {};
}

// Holds a parent to the same standard as the gate holds an object: live, of an allowed type, with
// readable props and no protection. Nothing can therefore be created inside a protected project.
bool is_active_container(const objects::Object& object) {
  if (!live(object) || !one_of(kContainerTypes, object.type)) {
    return false;
  }
  auto props = props_map(object.props);
  return props && !marked_protected(*props);
}

}  // namespace corvane::mcp
