// A workspace switch kept as "true" or "false" under one key of sync_state,
// which the user turns on only after confirming a dialog: the settings that
// let the page's plugins reach pasted images and outside calendars.
#pragma once

#include <functional>
#include <string_view>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/invoke.h"
#include "app/states.h"

namespace corvane::sync {

// True only when the key holds exactly "true"; a missing row is off.
// Errors: a poisoned lock's text, the database's text.
app::CommandResult<bool> sharing_switch_status(app::AppState& state, std::string_view key);

// Off: "false" is written at once. On: written at once when the switch is on
// already, otherwise only after `confirmation` is accepted (declined: false,
// nothing written). AppState is free while the dialog is open; the answer
// comes on the main loop and the write waits for the lock on the async pool,
// so the window never waits for another command's database work.
void set_sharing_switch(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, std::string_view key,
                        app::MessageDialog confirmation, bool allowed,
                        std::function<void(app::CommandResult<bool>)> done);

}  // namespace corvane::sync
