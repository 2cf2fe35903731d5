/*
 * Keeps a yes-or-no setting as text in the database and puts a dialog before the change from off
 * to on. Every outcome, errors included, reaches the caller through `done`.
 */
#include "sync/sharing_switch.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <string>
#include <utility>

#include "sync/journal.h"

namespace corvane::sync {

namespace {

app::CommandResult<bool> write_switch(app::AppState& state, std::string_view key, bool allowed) {
  auto conn = state.db.lock_checked();
  if (!conn) {
    return std::unexpected(conn.error());
  }
  if (auto written = set_sync_state(***conn, key, allowed ? "true" : "false"); !written) {
    return std::unexpected(written.error().to_string());
  }
  return allowed;
}

}  // namespace

app::CommandResult<bool> sharing_switch_status(app::AppState& state, std::string_view key) {
  auto conn = state.db.lock_checked();
  if (!conn) {
    return std::unexpected(conn.error());
  }
  auto value = get_sync_state(***conn, key);
  if (!value) {
    return std::unexpected(value.error().to_string());
  }
  return *value && **value == "true";
}

void set_sharing_switch(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, std::string_view key,
                        app::MessageDialog confirmation, bool allowed,
                        std::function<void(app::CommandResult<bool>)> done) {
  if (!allowed) {
    done(write_switch(state, key, false));
    return;
  }
  auto current = sharing_switch_status(state, key);
  if (!current) {
    done(std::unexpected(current.error()));
    return;
  }
  if (*current) {
    done(write_switch(state, key, true));
    return;
  }
  // The key is copied because its view may no longer be valid when the answer comes. `app` and
  // `state` are held by reference and must outlive both the dialog and the posted write.
  dialogs.message(std::move(confirmation), [&app, &state, key = std::string(key), done = std::move(done)](bool confirmed) {
    if (!confirmed) {
      done(false);
      return;
    }
    // Here `done` runs on the pool, whereas the off, already-on and failed-read paths call it
    // before set_sharing_switch returns.
    boost::asio::post(app.async_pool(), [&state, key, done] { done(write_switch(state, key, true)); });
  });
}

}  // namespace corvane::sync
