// The workspace switch that lets the calendar reach a provider at all.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "calendar/calendar_commands.h"
#include "sync/journal.h"

namespace corvane::calendar {
namespace {

constexpr std::string_view kSharingKey = "calendar_sharing_allowed";

app::MessageDialog sharing_confirmation() {
  return app::MessageDialog{
      .title = "Let plugins read your calendars?",
      .message = "The Calendar tab will be able to open a Google or Microsoft sign-in in your browser and read the "
                 "events on the calendars you choose. Turn this on only if you want to see an external calendar "
                 "next to your project.",
      .confirm_label = "Allow",
      .cancel_label = "Cancel",
      .icon = app::MessageDialog::Icon::Information,
  };
}

app::CommandResult<bool> write_sharing(app::AppState& state, bool allowed) {
  auto conn = state.db.lock_checked();
  if (!conn) {
    return std::unexpected(conn.error());
  }
  if (auto written = sync::set_sync_state(***conn, kSharingKey, allowed ? "true" : "false"); !written) {
    return std::unexpected(written.error().to_string());
  }
  return allowed;
}

}  // namespace

app::CommandResult<bool> calendar_sharing_status(app::AppState& state) {
  auto conn = state.db.lock_checked();
  if (!conn) {
    return std::unexpected(conn.error());
  }
  auto value = sync::get_sync_state(***conn, kSharingKey);
  if (!value) {
    return std::unexpected(value.error().to_string());
  }
  return *value && **value == "true";
}

app::CommandResult<void> calendar_gate(app::AppState& state) {
  auto on = calendar_sharing_status(state);
  if (!on) {
    return std::unexpected(std::move(on.error()));
  }
  if (!*on) {
    return std::unexpected(std::string(kSharingOffText));
  }
  return {};
}

void set_calendar_sharing(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, bool allowed,
                          std::function<void(app::CommandResult<bool>)> done) {
  if (!allowed) {
    done(write_sharing(state, false));
    return;
  }
  auto current = calendar_sharing_status(state);
  if (!current) {
    done(std::unexpected(current.error()));
    return;
  }
  if (*current) {
    done(write_sharing(state, true));
    return;
  }
  // AppState is free while the dialog is open; the answer comes on the main
  // loop, and the write waits for the lock on the pool instead.
  dialogs.message(sharing_confirmation(), [&app, &state, done = std::move(done)](bool confirmed) {
    if (!confirmed) {
      done(false);
      return;
    }
    boost::asio::post(app.async_pool(), [&state, done] { done(write_sharing(state, true)); });
  });
}

}  // namespace corvane::calendar
