/*
 * Lets the page list the cleanup scopes and switch one on or off. Requests arrive through the two
 * invoke functions, which decode the arguments and call the matching command. Switching on a scope
 * that is not yet listed goes through a dialog and finishes in a later task; the other cases are
 * settled at once under the database lock. The rules on what may be stored live in
 * store_cleanup_scope, which the direct and the confirmed path share.
 */
#include "mcp/cleanup_scope_commands.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "extensions/dialog_text.h"
#include "mcp/cleanup_scopes.h"
#include "mcp/mcp_commands.h"

namespace corvane::mcp {

namespace {

constexpr std::string_view kScopeDialogTitle = "Allow AI cleanup in this scope?";
constexpr std::string_view kScopeDialogOkLabel = "Allow";
constexpr std::string_view kWorkspaceLabel = "the whole workspace";
constexpr std::string_view kUnreadableProjectLabel = "this project";

std::string scope_question(std::string_view label) {
  return fmt::format(
      "Allow connected AI assistants to ask to move notes to the Trash in {}? You approve each request before "
      "anything moves.",
      label);
}

// Runs on the pool after the dialog. It takes the lock afresh, and the scope may have been trashed
// or listed in the meantime, so nothing learned before the dialog is reused except the id.
app::CommandResult<void> store_confirmed(app::AppState& state, std::string_view scope_id) {
  auto conn = state.db.lock();
  return store_cleanup_scope(**conn, scope_id, true, true);
}

}  // namespace

app::CommandResult<std::vector<std::string>> mcp_cleanup_scopes(app::AppState& state) {
  auto conn = state.db.lock();
  return app::as_text(load_cleanup_scopes(**conn));
}

std::string cleanup_scope_label(sqlite::Connection& conn, std::string_view scope_id) {
  if (scope_id == kWorkspaceScope) {
    return std::string(kWorkspaceLabel);
  }
  // A failed read is not reported; it only changes the wording of the question. The title and the
  // fallback label both pass through the same cleaning and length limit.
  auto title = conn.query_row("SELECT title FROM objects WHERE id = ?1", {scope_id},
                              [](const sqlite::Row& row) { return row.get_text(0); });
  return extensions::sanitize_dialog_text(title ? *title : kUnreadableProjectLabel, kScopeLabelMaxChars);
}

// Forbidding a listed scope deletes it straight away. Forbidding an unlisted one or allowing a
// listed one validates and then changes no row. Only allowing an unlisted scope opens the dialog.
// In the cases settled at once, `done` is called while `conn` is still in scope, so it runs with
// the lock held.
void mcp_cleanup_set_scope(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, std::string scope_id,
                           bool enabled, std::function<void(app::CommandResult<void>)> done) {
  std::string label;
  {
    auto conn = state.db.lock();
    auto scopes = load_cleanup_scopes(**conn);
    if (!scopes) {
      done(std::unexpected(scopes.error().to_string()));
      return;
    }
    const bool listed = std::ranges::find(*scopes, scope_id) != scopes->end();
    if (!enabled && listed) {
      done(store_cleanup_scope(**conn, scope_id, false, false));
      return;
    }
    // Validated before the dialog, so the user is not asked about a scope that would then be
    // refused.
    if (auto valid = validate_cleanup_scope(**conn, scope_id); !valid) {
      done(std::unexpected(std::move(valid.error())));
      return;
    }
    if (!enabled || listed) {
      done(store_cleanup_scope(**conn, scope_id, enabled, false));
      return;
    }
    // Built inside the block because it needs the connection; the block's end then releases the
    // lock before the dialog opens.
    label = cleanup_scope_label(**conn, scope_id);
  }
  // The dialog answers on the main loop; the write waits for the lock on the
  // pool, so the window never waits for another command's database work.
  confirm_mcp_action(
      dialogs, std::string(kScopeDialogTitle), scope_question(label), std::string(kScopeDialogOkLabel),
      [&app, &state, scope_id = std::move(scope_id), done = std::move(done)](app::CommandResult<void> confirmed) {
        // A refusal carries its error text on to `done`, and nothing is written.
        if (!confirmed) {
          done(std::move(confirmed));
          return;
        }
        // `scope_id` and `done` are copied because the captures of a non-mutable lambda are const.
        // `app` and `state` are held by reference and must outlive both the dialog and the pool
        // task.
        boost::asio::post(app.async_pool(), [&state, scope_id, done] { done(store_confirmed(state, scope_id)); });
      });
}

namespace {

void invoke_mcp_cleanup_scopes(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) {
    return d.reject();
  }
  app::answer(req, mcp_cleanup_scopes(*state));
}

void invoke_mcp_cleanup_set_scope(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  app::AppState* state = nullptr;
  std::string scope_id;
  bool enabled = false;
  // The tests short-circuit: the first one that fails skips the rest and the request is rejected,
  // so the pointers are set by the time they are dereferenced below.
  if (!d.state("app", dialogs) || !d.state("state", state) || !d.arg("scopeId", scope_id) ||
      !d.arg("enabled", enabled)) {
    return d.reject();
  }
  mcp_cleanup_set_scope(app, *state, *dialogs, std::move(scope_id), enabled, app::answer_later<void>(req));
}

}  // namespace

std::span<const app::CommandEntry> cleanup_scope_commands() {
  using K = app::CommandKind;
  // Static, since the returned span points into this array after the call has ended.
  static constexpr app::CommandEntry kEntries[] = {
      {"mcp_cleanup_scopes", K::Sync, &invoke_mcp_cleanup_scopes},
      {"mcp_cleanup_set_scope", K::Async, &invoke_mcp_cleanup_set_scope},
  };
  return kEntries;
}

}  // namespace corvane::mcp
