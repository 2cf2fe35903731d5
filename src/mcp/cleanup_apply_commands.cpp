/*
 * Runs the cleanup move in two stages around a confirmation dialog. The first stage checks the
 * request under the database lock and collects the titles to show. The second runs on the pool
 * after a yes: it validates again, makes a backup, moves the notes and then writes the new epoch
 * to the plugin store. The session id, request id and approved ids travel by value between the
 * stages, while no lock does. The result or the first error reaches the page through `done`.
 */
#include "mcp/cleanup_apply_commands.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "db/backup.h"
#include "extensions/plugin_store.h"
#include "mcp/cleanup_tables.h"
#include "mcp/mcp_commands.h"

namespace corvane::mcp {

namespace {

using ApplyDone = std::function<void(app::CommandResult<CleanupApplyResult>)>;

// Everything after the confirmation: backup, epoch and the move.
app::CommandResult<CleanupApplyResult> apply_confirmed(app::AppHandle& app, app::AppState& state,
                                                       app::PluginStore& store, const std::string& session_id,
                                                       const std::string& request_id,
                                                       const std::vector<std::string>& approved_ids) {
  auto data_dir = app::resolve_app_data_dir(app);
  if (!data_dir) {
    return std::unexpected(std::move(data_dir.error()));
  }
  const auto backups = *data_dir / db::kBackupsFolderName;
  const std::uint64_t retention = db::read_backup_retention(app);

  // Held until the function returns, so no command that takes this lock can change the workspace
  // between the validation, the backup and the move.
  auto conn = state.db.lock();
  if (auto tables = ensure_cleanup_tables(**conn); !tables) {
    return std::unexpected(tables.error().to_string());
  }
  // The dialog may have been open for minutes, in which the request can have expired or been
  // rejected, so it is validated again. Doing so ahead of the backup ends a stale request before a
  // backup is made for it.
  if (auto valid = validate_cleanup_apply(**conn, session_id, request_id, approved_ids); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  if (auto backup = db::create_backup(**conn, backups, retention); !backup) {
    return std::unexpected(fmt::format("Nothing was moved: the backup failed ({})", backup.error()));
  }
  // The workspace's new epoch commits with the move, the store's follows it:
  // one durable commit fewer, and an interruption between the two still
  // leaves the epochs different, which the next start settles with a reset.
  // A move that fails changes nothing, so the backup equals the workspace and
  // the epochs may stay.
  std::string epoch;
  // The callback fills `epoch` before this call returns, so the value written to the store below
  // is the one committed with the move.
  auto moved = move_approved_to_trash(**conn, session_id, request_id, approved_ids,
                                      [&epoch](sqlite::Connection& main) -> sqlite::Result<void> {
                                        auto fresh = extensions::write_new_workspace_epoch(main);
                                        if (!fresh) {
                                          return std::unexpected(fresh.error());
                                        }
                                        epoch = std::move(*fresh);
                                        return {};
                                      });
  if (moved) {
    auto store_conn = store.db.lock();
    // The move has committed by now, so a failure here is only printed and the page still gets the
    // successful result.
    if (auto rotated = extensions::write_store_epoch(**store_conn, epoch); !rotated) {
      std::fputs(fmt::format("plugin store epoch rotation failed: {}\n", rotated.error().to_string()).c_str(),
                 stderr);
    }
  }
  return moved;
}

}  // namespace

void mcp_cleanup_apply(app::AppHandle& app, app::AppState& state, app::PluginStore& store,
                       app::McpCleanupState& cleanup, app::Dialogs& dialogs, std::string request_id,
                       std::vector<std::string> approved_ids, ApplyDone done) {
  // Read once: the validation after the dialog uses this same copy, even if the state's id changes
  // in the meantime.
  const std::string session_id = *cleanup.session.lock();
  std::vector<std::string> titles;
  {
    auto conn = state.db.lock();
    if (auto tables = ensure_cleanup_tables(**conn); !tables) {
      done(std::unexpected(tables.error().to_string()));
      return;
    }
    auto checked = check_before_confirmation(**conn, session_id, request_id, approved_ids);
    if (!checked) {
      done(std::unexpected(std::move(checked.error())));
      return;
    }
    // The titles leave the block because the database lock ends with it, before the dialog opens.
    titles = std::move(*checked);
  }
  // The dialog answers on the main loop; the move waits for the lock on the
  // pool, so the window never waits for another command's database work.
  confirm_mcp_action(
      dialogs, std::string(kApplyDialogTitle), cleanup_apply_message(titles), cleanup_apply_ok_label(titles.size()),
      [&app, &state, &store, session_id, request_id = std::move(request_id), approved_ids = std::move(approved_ids),
       done = std::move(done)](app::CommandResult<void> confirmed) {
        // Cancelling leaves the request's status alone, so the same request can be applied again
        // while it is still valid.
        if (!confirmed) {
          done(std::unexpected(std::move(confirmed.error())));
          return;
        }
        // `app`, `state` and `store` are held by reference and must outlive both the dialog and
        // this task. The ids and `done` are copied, since the captures of the enclosing callback
        // are const.
        boost::asio::post(app.async_pool(), [&app, &state, &store, session_id, request_id, approved_ids, done] {
          done(apply_confirmed(app, state, store, session_id, request_id, approved_ids));
        });
      });
}

namespace {

void invoke_mcp_cleanup_apply(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  app::McpCleanupState* cleanup = nullptr;
  std::string request_id;
  std::vector<std::string> approved_ids;
  // Evaluation stops at the first part that fails to decode, and the pointers are dereferenced
  // only once all six have succeeded.
  if (!d.state("app", dialogs) || !d.state("state", state) || !d.state("store", store) ||
      !d.state("session", cleanup) || !d.arg("requestId", request_id) || !d.arg("approvedIds", approved_ids)) {
    return d.reject();
  }
  mcp_cleanup_apply(app, *state, *store, *cleanup, *dialogs, std::move(request_id), std::move(approved_ids),
                    app::answer_later<CleanupApplyResult>(req));
}

}  // namespace

std::span<const app::CommandEntry> cleanup_apply_commands() {
  using K = app::CommandKind;
  // Static, because the returned span still points at the array after the call has ended.
  static constexpr app::CommandEntry kEntries[] = {
      {"mcp_cleanup_apply", K::Async, &invoke_mcp_cleanup_apply},
  };
  return kEntries;
}

}  // namespace corvane::mcp
