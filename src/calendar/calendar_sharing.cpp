// The workspace switch that lets the calendar reach a provider at all.
#include "calendar/calendar_commands.h"
#include "sync/sharing_switch.h"

namespace corvane::calendar {
namespace {

constexpr std::string_view kSharingKey = "calendar_sharing_allowed";

// Built afresh for each call of set_calendar_sharing, which hands it on whether `allowed` is true
// or false.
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

}  // namespace

// Reads the switch under the same key that set_calendar_sharing writes to, so both speak of one
// setting.
app::CommandResult<bool> calendar_sharing_status(app::AppState& state) {
  return sync::sharing_switch_status(state, kSharingKey);
}

// Three outcomes: a failed read of the switch passes its error on, a switch that is off gives
// kSharingOffText, and only a switch that is on gives the empty success. calendar_connect and
// calendar_list_sources call this before anything else.
app::CommandResult<void> calendar_gate(app::AppState& state) {
  auto on = calendar_sharing_status(state);
  if (!on) {
    return std::unexpected(std::move(on.error()));
  }
  // `on` is true whenever the read succeeded, even for a switch that is off, so the value inside
  // has to be tested separately.
  if (!*on) {
    return std::unexpected(std::string(kSharingOffText));
  }
  return {};
}

void set_calendar_sharing(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, bool allowed,
                          std::function<void(app::CommandResult<bool>)> done) {
  sync::set_sharing_switch(app, state, dialogs, kSharingKey, sharing_confirmation(), allowed, std::move(done));
}

}  // namespace corvane::calendar
