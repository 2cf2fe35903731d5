// The calendar commands: sign-in, status, disconnect, the calendar-sharing
// switch, the calendar listing and the project event fetch.
//
// calendar_connect, calendar_oauth_status, calendar_disconnect and
// set_calendar_sharing are asynchronous commands: the first waits for the
// browser, the next two for the secret store, the last for its dialog.
// calendar_list_sources and calendar_sync_project wait for the provider on
// the blocking pool (calendar_sources.h, calendar_events.h).
// calendar_sharing_status answers on the calling thread.
#pragma once

#include <functional>
#include <span>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "calendar/calendar_oauth.h"
#include "common/json.h"

namespace corvane::calendar {

struct CalendarConnectResult {
  Provider provider;
  json::Value to_json() const;
};

struct CalendarStatus {
  Provider provider;
  bool configured = false;
  bool connected = false;
  json::Value to_json() const;
};

// The whole sign-in: gate, one sign-in per provider at a time, the browser
// round trip, the code exchange and the store. Blocks the calling thread
// until the browser came back and the token is stored. Errors: the gate's
// texts, "a sign-in for this provider is already in progress", the not-set-up
// text, socket and opener texts, the receiver's texts, the HTTP client's text,
// the token answer's texts, the store's texts.
app::CommandResult<CalendarConnectResult> calendar_connect(app::AppHandle& app, app::AppState& state,
                                                           Provider provider);

// Whether a client is configured and a token is stored (its expiry is not
// looked at). Errors: the texts of load_token.
app::CommandResult<CalendarStatus> calendar_oauth_status(const app::AppHandle& app, Provider provider);

// Forgets the provider's source keys, then deletes its stored token; none
// stored is fine.
app::CommandResult<void> calendar_disconnect(const app::AppHandle& app, Provider provider);

// Turns calendar sharing on (after the user allows it in a message dialog,
// unless it is on already) or off (at once). `done` gets the value after the
// call, false when the user declined; it runs on any thread. AppState is not
// held while the dialog is open.
void set_calendar_sharing(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, bool allowed,
                          std::function<void(app::CommandResult<bool>)> done);

std::span<const app::CommandEntry> calendar_commands();

}  // namespace corvane::calendar
