// The GTK 3 dialogs behind app::Dialogs.
//
// A dialog is built and shown on the main loop, modal over the application's
// active window, and answered from its "response" signal: no nested main loop
// and no gtk_dialog_run, so the window keeps serving requests while a
// command's task waits for the answer.
#pragma once

#include <memory>

#include "app/dialogs.h"

namespace corvane::platform::gtk {

// Methods may be called from any thread; completions run on the main thread.
std::shared_ptr<app::Dialogs> make_gtk_dialogs();

}  // namespace corvane::platform::gtk
