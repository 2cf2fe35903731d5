/*
 * Runs the commands that trash, archive, restore, move and permanently delete objects. Each invoke
 * function decodes the request's arguments, rejects the request when one cannot be had, and
 * otherwise answers with the result of its command function. The command functions take the lock
 * on the database connection, call the lifecycle functions and turn their errors into text.
 * Deleting does more than pass the call on: it refuses objects still held by a cleanup and
 * afterwards removes media files.
 */
#include "objects/lifecycle_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "app/invoke.h"
#include "app/states.h"
#include "files/media_files.h"
#include "mcp/cleanup_tables.h"
#include "objects/lifecycle.h"
#include "objects/object.h"

namespace corvane::objects {

namespace {

using app::as_text;
using app::CommandResult;

constexpr const char* kHeldByCleanupText =
    "This note was moved to the Trash by an AI cleanup and can be undone for 24 hours. It can "
    "be deleted for good after that.";

// ------------------------------------------------------------ command functions
//
// Each locks AppState for its whole run; a lock that a failed task left
// poisoned is taken all the same.

CommandResult<std::optional<Object>> trash_object_command(
    app::AppState& state, const std::string& id, std::optional<std::int64_t> expected_updated_at) {
  auto conn = state.db.lock();
  // With an expected time the object is trashed only while it is still a fresh note at that
  // version. If the caller expects 1000 and the row has since moved to 1005, nothing changes and
  // the answer is none, not an error.
  if (expected_updated_at) {
    return as_text(discard_untouched_note(**conn, id, *expected_updated_at));
  }
  return as_text(trash_object(**conn, id));
}

CommandResult<std::optional<Object>> archive_object_command(app::AppState& state,
                                                            const std::string& id) {
  auto conn = state.db.lock();
  return as_text(archive_object(**conn, id));
}

CommandResult<std::optional<Object>> restore_object_command(app::AppState& state,
                                                            const std::string& id) {
  auto conn = state.db.lock();
  return as_text(restore_object(**conn, id));
}

CommandResult<void> move_object_command(app::AppState& state, const std::string& id,
                                        const std::optional<std::string>& new_parent_id) {
  auto conn = state.db.lock();
  sqlite::Connection& c = **conn;
  // The move itself tests only the new parent; an unknown id would be left
  // with a relation that points from nowhere.
  if (auto exists = ensure_object_exists(c, id); !exists) return std::unexpected(exists.error());
  // The view points into `new_parent_id`, which outlives the call. Left empty, it makes the object
  // a root.
  std::optional<std::string_view> parent;
  if (new_parent_id) parent = *new_parent_id;
  return as_text(move_object(c, id, parent));
}

// The order matters: the cleanup hold is tested first, the media files are listed while the row
// still exists, and files go only after the delete has been committed. delete_object opens its own
// transaction, so none may be open here.
CommandResult<bool> delete_object_command(const app::AppHandle& app, app::AppState& state,
                                          const std::string& id) {
  auto conn = state.db.lock();
  sqlite::Connection& c = **conn;
  // Tested under the same lock as the delete, so no other user of the locked connection can change
  // the held ids in between. If they cannot be read, nothing is deleted.
  auto held = mcp::cleanup_held_object_ids(c);
  if (!held) return std::unexpected(held.error().to_string());
  if (held->contains(id)) return std::unexpected(std::string(kHeldByCleanupText));

  // Read before the row goes: afterwards nothing names the object's files.
  auto media = files::object_media_files(c, id);
  if (!media) return std::unexpected(media.error().to_string());
  auto deleted = delete_object(c, id);
  if (!deleted) return std::unexpected(deleted.error().to_string());
  // No such object: the answer is false, not an error, and no file is touched.
  if (!*deleted) return false;

  if (!media->empty()) {
    // The lock is still held, so no write of the application can add a
    // reference between this test and the removal.
    auto unreferenced = files::media_file_is_referenced(c, *media);
    // The delete is already committed, so an error from here on does not bring the object back.
    if (!unreferenced) return std::unexpected(unreferenced.error().to_string());
    files::delete_media_files(app, *unreferenced);
  }
  return true;
}

// ------------------------------------------------------------ adapters

using app::AppHandle;
using app::AppState;
using app::Decoder;
using app::Request;

// The tests stop at the first one that fails, so `state` is dereferenced only after the decoder
// has filled it in.
void invoke_trash_object(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string id;
  std::optional<std::int64_t> expected_updated_at;
  if (!d.state("state", state) || !d.arg("id", id) ||
      !d.arg("expectedUpdatedAt", expected_updated_at)) {
    return d.reject();
  }
  app::answer(req, trash_object_command(*state, id, expected_updated_at));
}

void invoke_archive_object(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string id;
  if (!d.state("state", state) || !d.arg("id", id)) return d.reject();
  app::answer(req, archive_object_command(*state, id));
}

void invoke_restore_object(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string id;
  if (!d.state("state", state) || !d.arg("id", id)) return d.reject();
  app::answer(req, restore_object_command(*state, id));
}

void invoke_move_object(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string id;
  std::optional<std::string> new_parent_id;
  if (!d.state("state", state) || !d.arg("id", id) || !d.arg("newParentId", new_parent_id)) {
    return d.reject();
  }
  app::answer(req, move_object_command(*state, id, new_parent_id));
}

void invoke_delete_object(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string id;
  if (!d.state("state", state) || !d.arg("id", id)) return d.reject();
  app::answer(req, delete_object_command(app, *state, id));
}

}  // namespace

// The table is static because the span only points at it; a local array would be gone once the
// function returns.
std::span<const app::CommandEntry> lifecycle_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"archive_object", K::Sync, &invoke_archive_object},
      {"move_object", K::Sync, &invoke_move_object},
      {"restore_object", K::Sync, &invoke_restore_object},
      {"trash_object", K::Sync, &invoke_trash_object},
      {"delete_object", K::Sync, &invoke_delete_object},
  };
  return kEntries;
}

}  // namespace corvane::objects
