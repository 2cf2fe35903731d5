/*
 * Connects the page's tag and type commands to the database operations. A request passes through
 * three layers: an invoke_ adapter decodes its arguments, a command function taking AppState locks
 * the connection, and the overload of the same name taking a Connection does the work. On the way
 * back the command function turns a typed error into text, and the adapter hands the value or that
 * text to app::answer. The table at the end binds command names to adapters.
 */
#include "objects/type_tag_commands.h"

#include <utility>

#include "app/invoke.h"
#include "objects/project_document_command.h"
#include "objects/tags.h"

namespace corvane::objects {
namespace {

// The answer of a command that returns an object (null for none).
std::expected<json::Value, std::string> object_answer(
    std::expected<std::optional<Object>, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  // No object is a success whose value is JSON null, so the page can tell an unknown id from a
  // failure.
  return *result ? object_to_json(**result) : json::Value(nullptr);
}

// Overload for operations that report a missing object as an error, as set_object_type does with
// "not_found"; a success then holds an object.
std::expected<json::Value, std::string> object_answer(std::expected<Object, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return object_to_json(*result);
}

void invoke_set_tags(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string id;
  std::vector<std::string> tags;
  // `state` stays null until d.state succeeds, so the dereference below must come after this
  // check. The `||` chain stops at the first argument that fails to decode.
  if (!d.state("state", state) || !d.arg("id", id) || !d.arg("tags", tags)) return d.reject();
  // Passing AppState selects the locking overload; the one in tags.h takes a Connection.
  app::answer(req, object_answer(set_tags(*state, id, tags)));
}

void invoke_list_all_tags(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) return d.reject();
  app::answer(req, list_all_tags(*state));
}

void invoke_list_types(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) return d.reject();
  app::answer(req, list_types(*state));
}

void invoke_upsert_type(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string name;
  std::string schema;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  std::optional<std::string> plugin_id;
  // The quoted keys are the names used in the request and need not match the C++ variables, as
  // "pluginId" and plugin_id show. Renaming a key changes the command's interface.
  if (!d.state("state", state) || !d.arg("name", name) || !d.arg("schema", schema) ||
      !d.arg("icon", icon) || !d.arg("color", color) || !d.arg("pluginId", plugin_id)) {
    return d.reject();
  }
  app::answer(req, upsert_type(*state, name, schema, icon, color, plugin_id));
}

void invoke_set_object_type(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string id;
  std::string new_type;
  std::optional<std::int64_t> expected_updated_at;
  // expectedUpdatedAt is optional: without it the type changes whatever version is stored.
  if (!d.state("state", state) || !d.arg("id", id) || !d.arg("newType", new_type) ||
      !d.arg("expectedUpdatedAt", expected_updated_at)) {
    return d.reject();
  }
  app::answer(req, object_answer(set_object_type(*state, id, new_type, expected_updated_at)));
}

}  // namespace

std::expected<std::optional<Object>, std::string> set_tags(app::AppState& state,
                                                           const std::string& id,
                                                           const std::vector<std::string>& tags) {
  // The guard lives until the function returns, so the read, the update and the read-back inside
  // set_tags all run under one lock.
  auto conn = state.db.lock();
  auto result = set_tags(**conn, id, tags);
  // The id is passed along because the props errors name the object in their text.
  if (!result) return std::unexpected(result.error().to_string(id));
  return std::move(*result);
}

std::expected<std::vector<std::string>, std::string> list_all_tags(app::AppState& state) {
  auto conn = state.db.lock();
  auto tags = list_all_tags(**conn);
  if (!tags) return std::unexpected(tags.error().to_string());
  return std::move(*tags);
}

std::expected<std::vector<ObjectType>, std::string> list_types(app::AppState& state) {
  auto conn = state.db.lock();
  // `**conn` is the Connection behind the guard, which selects the overload that does the query.
  // Passing `state` here would call this function again.
  auto types = list_types(**conn);
  if (!types) return std::unexpected(types.error().to_string());
  return std::move(*types);
}

std::expected<ObjectType, std::string> upsert_type(app::AppState& state, const std::string& name,
                                                   const std::string& schema,
                                                   const std::optional<std::string>& icon,
                                                   const std::optional<std::string>& color,
                                                   const std::optional<std::string>& plugin_id) {
  auto conn = state.db.lock();
  // The namespace rule runs before the write, so a refused type leaves the stored row as it was.
  // The rule itself needs no database.
  if (auto allowed = check_type_namespace(name, schema, plugin_id); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  // plugin_id goes no further than the check above; the stored row does not record it.
  auto stored = upsert_type(**conn, name, schema, icon, color);
  if (!stored) return std::unexpected(stored.error().to_string());
  return std::move(*stored);
}

std::expected<Object, std::string> set_object_type(
    app::AppState& state, const std::string& id, const std::string& new_type,
    std::optional<std::int64_t> expected_updated_at) {
  auto conn = state.db.lock();
  auto changed = set_object_type(**conn, id, new_type, expected_updated_at);
  // StoreError becomes plain text here: "not_found", "conflict" or the database's message.
  if (!changed) return std::unexpected(changed.error().to_string());
  return std::move(*changed);
}

std::span<const app::CommandEntry> type_tag_commands() {
  using K = app::CommandKind;
  // Static storage is required because the returned span points into this array after the function
  // has ended.
  static constexpr app::CommandEntry kEntries[] = {
      {"set_tags", K::Sync, &invoke_set_tags},
      {"list_all_tags", K::Sync, &invoke_list_all_tags},
      {"list_types", K::Sync, &invoke_list_types},
      {"upsert_type", K::Sync, &invoke_upsert_type},
      {"set_object_type", K::Sync, &invoke_set_object_type},
      {"project_document", K::Sync, &invoke_project_document},
  };
  return kEntries;
}

}  // namespace corvane::objects
