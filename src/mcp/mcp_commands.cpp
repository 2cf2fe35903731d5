/*
 * Serves the page's MCP commands by decoding requests and passing them to functions that work on
 * the settings and session rows under the AppState lock. A settings change takes one of two paths.
 * One that widens nothing is written at once under the lock already held; one that does releases
 * the lock, asks in a dialog and writes later from a pool thread, under a lock taken anew. The
 * heartbeat gives up at once on a busy file instead of waiting.
 */
#include "mcp/mcp_commands.h"

#include <sqlite3.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <utility>

#include "db/database.h"
#include "mcp/server_info.h"
#include "mcp/session.h"

namespace corvane::mcp {

namespace {

constexpr std::string_view kCancelLabel = "Cancel";

// The confirmation that widens one setting.
struct WideningDialog {
  // The views point at string literals, so they stay valid while a dialog is open.
  std::string_view title;
  std::string_view message;
  std::string_view ok_label;
};

constexpr WideningDialog kAllowEditsDialog{
    "Allow MCP edits?",
    "Allow connected AI assistants to apply suggested edits, create tasks, issues and notes, and undo their own "
    "edits?",
    "Allow edits",
};

constexpr WideningDialog kIncludeFinanceDialog{
    "Share finance data with AI?",
    "Allow connected AI assistants to read expenses, time entries and vendors? They may send this information to "
    "their provider.",
    "Share finance data",
};

// Takes the lock itself because it runs on the pool, long after mcp_settings_set has let go of its
// own.
app::CommandResult<void> write_setting(app::AppState& state, std::string_view key, bool enabled, bool confirmed) {
  auto conn = state.db.lock();
  return write_mcp_setting(**conn, key, enabled, confirmed);
}

}  // namespace

void confirm_mcp_action(app::Dialogs& dialogs, std::string title, std::string message, std::string ok_label,
                        std::function<void(app::CommandResult<void>)> done) {
  app::MessageDialog dialog{
      .title = std::move(title),
      .message = std::move(message),
      .confirm_label = std::move(ok_label),
      .cancel_label = std::string(kCancelLabel),
      .icon = app::MessageDialog::Icon::Information,
  };
  // `done` moves into the callback, since the answer may come after this function has returned.
  dialogs.message(std::move(dialog), [done = std::move(done)](bool confirmed) {
    if (confirmed) {
      done({});
    } else {
      done(std::unexpected(std::string(kCancelledText)));
    }
  });
}

app::CommandResult<McpSettings> mcp_settings_get(app::AppState& state) {
  auto conn = state.db.lock();
  return app::as_text(read_mcp_settings(**conn));
}

void mcp_settings_set(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, std::string key,
                      bool enabled, std::function<void(app::CommandResult<void>)> done) {
  // Points at one of the two constants above, so it outlives the locked block. It is set whenever
  // the dialog is reached, because an unknown key returns earlier.
  const WideningDialog* widening = nullptr;
  {
    auto conn = state.db.lock();
    auto settings = read_mcp_settings(**conn);
    if (!settings) {
      // On the early returns in this block `done` runs while the AppState lock is still held.
      done(std::unexpected(settings.error().to_string()));
      return;
    }
    bool current = false;
    if (key == kAllowEditsKey) {
      current = settings->allow_edits;
      widening = &kAllowEditsDialog;
    } else if (key == kIncludeFinanceKey) {
      current = settings->include_finance;
      widening = &kIncludeFinanceDialog;
    } else {
      done(std::unexpected(unknown_setting_text(key)));
      return;
    }
    // Of the four combinations, only a request for on while the stored value is off goes past this
    // point to the dialog; on while already on is written without asking.
    if (!enabled || current) {
      done(write_mcp_setting(**conn, key, enabled, false));
      return;
    }
  }
  // The dialog answers on the main loop; the write waits for the lock on the
  // pool, so the window never waits for another command's database work.
  confirm_mcp_action(dialogs, std::string(widening->title), std::string(widening->message),
                     std::string(widening->ok_label),
                     [&app, &state, key = std::move(key), done = std::move(done)](app::CommandResult<void> confirmed) {
                       // A cancelled dialog passes its error on unchanged, and nothing is posted
                       // or written.
                       if (!confirmed) {
                         done(std::move(confirmed));
                         return;
                       }
                       // `key` and `done` are copied into the task because it can run after this
                       // callback has ended. `state` is held by reference and has to outlive both
                       // the dialog and the task.
                       boost::asio::post(app.async_pool(),
                                         [&state, key, done] { done(write_setting(state, key, true, true)); });
                     });
}

app::CommandResult<void> mcp_cleanup_heartbeat(app::AppState& state, app::McpCleanupState& cleanup,
                                               const std::optional<std::string>& favourite_id) {
  auto conn = state.db.lock();
  // The session lock lasts for this statement only, so the database write below works on a copy
  // and does not hold it.
  const std::string session_id = *cleanup.session.lock();
  // The page sends the next one shortly, so this one does not wait for a busy
  // file: waiting, it would keep the window from answering anything for the
  // whole busy time-out while another program keeps a read open.
  (*conn)->set_busy_timeout(0);
  // The outcome is kept instead of returned at once, so that the normal time-out is restored after
  // a failure too; the connection is shared, and a time-out left at zero would carry over to later
  // commands.
  auto written = upsert_cleanup_session(**conn, session_id, favourite_id);
  (*conn)->set_busy_timeout(db::kWorkspaceBusyTimeoutMs);
  return app::as_text(std::move(written));
}

namespace {

void invoke_mcp_info(app::AppHandle& app, app::Request& req) { app::answer(req, mcp_info(app)); }

void invoke_mcp_settings_get(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) {
    return d.reject();
  }
  app::answer(req, mcp_settings_get(*state));
}

void invoke_mcp_settings_set(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  app::AppState* state = nullptr;
  std::string key;
  bool enabled = false;
  // The dialogs are looked up under the name "app", not under a name of their own.
  if (!d.state("app", dialogs) || !d.state("state", state) || !d.arg("key", key) || !d.arg("enabled", enabled)) {
    return d.reject();
  }
  // The answer is handed over as a callback, because a widening change is still waiting for its
  // dialog when this function returns.
  mcp_settings_set(app, *state, *dialogs, std::move(key), enabled, app::answer_later<void>(req));
}

void invoke_mcp_cleanup_heartbeat(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::McpCleanupState* cleanup = nullptr;
  std::optional<std::string> favourite_id;
  if (!d.state("state", state) || !d.state("cleanup", cleanup) || !d.arg("favouriteId", favourite_id)) {
    return d.reject();
  }
  app::answer(req, mcp_cleanup_heartbeat(*state, *cleanup, favourite_id));
}

}  // namespace

std::span<const app::CommandEntry> mcp_commands() {
  using K = app::CommandKind;
  // Static, since the span returned below refers to it. The settings change is the one
  // asynchronous entry, as it may answer after its handler has returned.
  static constexpr app::CommandEntry kEntries[] = {
      {"mcp_info", K::Sync, &invoke_mcp_info},
      {"mcp_settings_get", K::Sync, &invoke_mcp_settings_get},
      {"mcp_settings_set", K::Async, &invoke_mcp_settings_set},
      {"mcp_cleanup_heartbeat", K::Sync, &invoke_mcp_cleanup_heartbeat},
  };
  return kEntries;
}

}  // namespace corvane::mcp
