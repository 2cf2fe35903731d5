/*
 * Connects the object store to the commands a page can invoke, in three layers. object_commands
 * gives the table that pairs each command name with an adapter; the adapter decodes the request's
 * arguments, rejects it on the first that fails, and passes the outcome of a command function to
 * app::answer. The command functions take the state's lock or its reader, check or bound what the
 * caller sent, call the store and turn database errors into text. Since most defaults, limits and
 * checks sit there, the adapters hand optional arguments on mostly as decoded.
 */
#include "objects/object_commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/invoke.h"
#include "app/states.h"
#include "objects/edit.h"
#include "objects/history.h"
#include "objects/listings.h"
#include "objects/object.h"
#include "objects/reader.h"
#include "objects/restore.h"
#include "objects/store.h"
#include "objects/types.h"

namespace corvane::objects {

namespace {

using app::as_text;
using app::CommandResult;

// ------------------------------------------------------------ command functions
//
// Each locks AppState for its whole run (the object list the lock of the
// state's reader instead); a lock that a failed task left poisoned is taken
// all the same.

CommandResult<std::optional<Object>> get_object_command(app::AppState& state,
                                                        const std::string& id) {
  // The first star opens the lock guard, the second the connection handle it protects; as_text
  // then turns a database error into the plain text a CommandResult carries.
  auto conn = state.db.lock();
  return as_text(get_object(**conn, id));
}

// The shell lists every object with its content after each change: the
// answer runs to megabytes, so it is read on the command pool through the
// state's reader (objects/reader.h) and never stalls the window.
CommandResult<json::Value> list_objects_command(app::AppState& state,
                                                const std::optional<std::string>& type,
                                                std::optional<std::int64_t> limit,
                                                std::optional<std::int64_t> offset) {
  // Limit and offset are not bounded, unlike the limit in query_objects_command: with none given
  // the first 100 objects come back, and a limit of -1 lifts the cap.
  return as_text(on_reader(state, [&](sqlite::Connection& conn) {
    return list_objects(conn, type, limit.value_or(kListObjectsDefaultLimit), offset.value_or(0));
  }));
}

// Goes through the locked connection rather than the reader, so other commands that need the lock
// wait until the list is built.
CommandResult<json::Array> list_root_objects_command(app::AppState& state) {
  auto conn = state.db.lock();
  return as_text(list_root_objects(**conn));
}

CommandResult<json::Array> list_trash_command(app::AppState& state) {
  auto conn = state.db.lock();
  return as_text(list_trash(**conn));
}

// The page's views fill themselves through this query, thousands of objects
// with their content at a time: it is read on the command pool through the
// state's reader (objects/reader.h), so the window keeps drawing meanwhile.
CommandResult<json::Array> query_objects_command(app::AppState& state, ObjectQuery query,
                                                 std::optional<std::int64_t> limit) {
  // Replaces whatever query.limit held: no limit gives 500, 0 gives 1 and 9000 gives 5000. It must
  // run before the read, because query_objects uses the value as given.
  query.limit = clamp_query_limit(limit);
  return as_text(on_reader(state, [&](sqlite::Connection& conn) { return query_objects(conn, query); }));
}

// The checks run from type to JSON texts to parent, and the first to fail gives the error. They
// share one lock with the insert, so no other command that takes this lock can remove the type or
// parent in between.
CommandResult<Object> create_object_command(app::AppState& state, const std::string& type,
                                            const std::string& title,
                                            const std::optional<std::string>& content,
                                            const std::optional<std::string>& props,
                                            const std::optional<std::string>& parent_id) {
  auto conn = state.db.lock();
  sqlite::Connection& c = **conn;
  if (auto known = ensure_type_exists(c, type); !known) return std::unexpected(known.error());
  if (auto ok = check_json_argument("content", content); !ok) return std::unexpected(ok.error());
  if (auto ok = check_json_argument("props", props); !ok) return std::unexpected(ok.error());
  // An object without a parent is allowed and skips the check. Archived and trashed parents pass
  // it, since ensure_object_exists looks at existence alone.
  if (parent_id) {
    if (auto exists = ensure_object_exists(c, *parent_id); !exists) {
      return std::unexpected(exists.error());
    }
  }
  return as_text(create_object(c, type, title, content, props, parent_id));
}

CommandResult<Object> update_object_command(app::AppState& state, const std::string& id,
                                            ObjectEdit edit) {
  auto conn = state.db.lock();
  if (auto ok = check_json_argument("content", edit.content); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = check_json_argument("props", edit.props); !ok) return std::unexpected(ok.error());
  // Any writer text but kEditorWriter is dropped, so the store meets that one value or none. An
  // empty optional compares unequal too, and resetting it changes nothing.
  if (edit.writer != kEditorWriter) edit.writer.reset();
  // Set regardless of what came in, so an edit made through this command counts as local.
  edit.source = HistorySource::Local;
  return as_text(update_object_in_transaction(**conn, id, edit));
}

CommandResult<std::vector<HistorySummary>> list_history_command(app::AppState& state,
                                                                const std::string& object_id,
                                                                std::optional<std::int64_t> limit) {
  // Clamped to 1..kHistoryListMax, so 0 and -5 both ask for one entry; the default applies only
  // when no limit came.
  const std::int64_t n =
      limit ? std::clamp<std::int64_t>(*limit, 1, kHistoryListMax) : kHistoryListDefault;
  auto conn = state.db.lock();
  return as_text(list_history(**conn, object_id, n));
}

// An unknown entry is a success holding none, not an error; restore_version_command is the one
// that turns it into a message.
CommandResult<std::optional<HistoryEntry>> get_history_entry_command(app::AppState& state,
                                                                     const std::string& object_id,
                                                                     std::int64_t id) {
  auto conn = state.db.lock();
  return as_text(get_history_entry(**conn, object_id, id));
}

CommandResult<bool> delete_history_entry_command(app::AppState& state, const std::string& object_id,
                                                 std::int64_t id) {
  auto conn = state.db.lock();
  return as_text(delete_history_entry(**conn, object_id, id));
}

CommandResult<std::int64_t> clear_history_command(app::AppState& state,
                                                  const std::string& object_id) {
  auto conn = state.db.lock();
  return as_text(clear_history(**conn, object_id));
}

// Given when the lookup worked but found no entry; a failed lookup reports the database's own
// text.
constexpr const char* kVersionGoneText = "That version no longer exists.";

// Reads the entry once to vet it, then lets restore_version do the change from the ids alone. Both
// happen under one lock, so a command that deletes history through that lock cannot slip in
// between.
CommandResult<Object> restore_version_command(app::AppState& state, const std::string& object_id,
                                              std::int64_t version_id) {
  auto conn = state.db.lock();
  sqlite::Connection& c = **conn;
  auto entry = get_history_entry(c, object_id, version_id);
  if (!entry) return std::unexpected(entry.error().to_string());
  if (!*entry) return std::unexpected(std::string(kVersionGoneText));
  // A patch that does not parse as JSON stops here, with its parse error as the answer and the
  // object unchanged.
  auto snapshot = json::parse((*entry)->patch);
  if (!snapshot) return std::unexpected(snapshot.error().to_string());
  // The snapshot's content is not checked: content is a document or markdown
  // text, and every note converted to markdown by the schema upgrade has a
  // markdown baseline that must stay restorable. Props are always JSON.
  if (const json::Value* props = snapshot->find("props"); props != nullptr && props->is_string()) {
    // A snapshot without `props`, or with a `props` that is no string, skips this check and goes
    // on to restore_version.
    if (auto ok = check_json_argument("props", props->as_string()); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return as_text(restore_version(c, object_id, version_id));
}

// ------------------------------------------------------------ adapters

using app::AppHandle;
using app::AppState;
using app::Decoder;
using app::Request;

// The pattern of the adapters below: `state` stays null until the decoder sets it, and the ||
// chain stops at the first argument refused, so the command function runs only with all of them
// decoded.
void invoke_get_object(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string id;
  if (!d.state("state", state) || !d.arg("id", id)) return d.reject();
  app::answer(req, get_object_command(*state, id));
}

void invoke_list_objects(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::optional<std::string> type;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  if (!d.state("state", state) || !d.arg("type", type) || !d.arg("limit", limit) ||
      !d.arg("offset", offset)) {
    return d.reject();
  }
  app::answer(req, list_objects_command(*state, type, limit, offset));
}

void invoke_list_root_objects(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  if (!d.state("state", state)) return d.reject();
  app::answer(req, list_root_objects_command(*state));
}

void invoke_list_trash(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  if (!d.state("state", state)) return d.reject();
  app::answer(req, list_trash_command(*state));
}

void invoke_query_objects(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  ObjectQuery query;
  // Decoded apart from `query` because the struct's include_archived and limit are plain values:
  // none becomes false here, and the limit travels separately so that query_objects_command can
  // tell a missing one from a given one.
  std::optional<bool> include_archived;
  std::optional<std::int64_t> limit;
  if (!d.state("state", state) || !d.arg("parentId", query.parent_id) ||
      !d.arg("type", query.type) || !d.arg("tag", query.tag) ||
      !d.arg("includeArchived", include_archived) || !d.arg("limit", limit)) {
    return d.reject();
  }
  query.include_archived = include_archived.value_or(false);
  app::answer(req, query_objects_command(*state, std::move(query), limit));
}

void invoke_create_object(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string type;
  std::string title;
  std::optional<std::string> content;
  std::optional<std::string> props;
  std::optional<std::string> parent_id;
  if (!d.state("state", state) || !d.arg("type", type) || !d.arg("title", title) ||
      !d.arg("content", content) || !d.arg("props", props) || !d.arg("parentId", parent_id)) {
    return d.reject();
  }
  app::answer(req, create_object_command(*state, type, title, content, props, parent_id));
}

void invoke_update_object(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string id;
  // Filled member by member from the arguments. `source` is not among them, as
  // update_object_command sets it.
  ObjectEdit edit;
  if (!d.state("state", state) || !d.arg("id", id) || !d.arg("title", edit.title) ||
      !d.arg("content", edit.content) || !d.arg("props", edit.props) ||
      !d.arg("expectedUpdatedAt", edit.expected_updated_at) || !d.arg("writer", edit.writer)) {
    return d.reject();
  }
  app::answer(req, update_object_command(*state, id, std::move(edit)));
}

void invoke_list_history(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string object_id;
  // Stays optional because none and 0 differ: none gives the default list length, while 0 is
  // clamped to 1.
  std::optional<std::int64_t> limit;
  if (!d.state("state", state) || !d.arg("objectId", object_id) || !d.arg("limit", limit)) {
    return d.reject();
  }
  app::answer(req, list_history_command(*state, object_id, limit));
}

void invoke_get_history_entry(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string object_id;
  std::int64_t id = 0;
  if (!d.state("state", state) || !d.arg("objectId", object_id) || !d.arg("id", id)) {
    return d.reject();
  }
  app::answer(req, get_history_entry_command(*state, object_id, id));
}

void invoke_delete_history_entry(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string object_id;
  std::int64_t id = 0;
  if (!d.state("state", state) || !d.arg("objectId", object_id) || !d.arg("id", id)) {
    return d.reject();
  }
  app::answer(req, delete_history_entry_command(*state, object_id, id));
}

void invoke_clear_history(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string object_id;
  if (!d.state("state", state) || !d.arg("objectId", object_id)) return d.reject();
  app::answer(req, clear_history_command(*state, object_id));
}

void invoke_restore_version(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string object_id;
  // The same number that get_history_entry takes as `id`; restore_version_command looks the entry
  // up by it.
  std::int64_t version_id = 0;
  if (!d.state("state", state) || !d.arg("objectId", object_id) ||
      !d.arg("versionId", version_id)) {
    return d.reject();
  }
  app::answer(req, restore_version_command(*state, object_id, version_id));
}

}  // namespace

std::span<const app::CommandEntry> object_commands() {
  using K = app::CommandKind;
  // Static storage keeps the table alive after the return, which the span needs, as it does not
  // own what it points to. The two Async entries are the commands that read through on_reader; the
  // Sync ones take the state's lock themselves, so a command moved from one way to the other needs
  // its kind looked at too.
  static constexpr app::CommandEntry kEntries[] = {
      {"get_object", K::Sync, &invoke_get_object},
      {"list_objects", K::Async, &invoke_list_objects},
      {"list_root_objects", K::Sync, &invoke_list_root_objects},
      {"list_trash", K::Sync, &invoke_list_trash},
      {"query_objects", K::Async, &invoke_query_objects},
      {"create_object", K::Sync, &invoke_create_object},
      {"update_object", K::Sync, &invoke_update_object},
      {"list_history", K::Sync, &invoke_list_history},
      {"get_history_entry", K::Sync, &invoke_get_history_entry},
      {"delete_history_entry", K::Sync, &invoke_delete_history_entry},
      {"clear_history", K::Sync, &invoke_clear_history},
      {"restore_version", K::Sync, &invoke_restore_version},
  };
  return kEntries;
}

}  // namespace corvane::objects
