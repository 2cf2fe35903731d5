// The file and folder pickers: the user chooses a file or a folder in the
// shell's dialog, and the choice becomes a linked entry of the path gate.
//
// Both return at once; `done` runs once when the dialog has closed and the
// choice is recorded, on a thread of the asynchronous pool (or the dialog's
// thread for a cancelled or refused choice). Nothing blocks a thread while
// the dialog is open.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "app/dialogs.h"

namespace corvane::files {

// The chosen path as the dialog gave it, none when cancelled, or an error:
// "cannot access {path}: {os error}", "cannot link {path}: the path is not
// valid UTF-8" (nothing recorded; {path} is the path's text form), "cannot
// link a location that is not a local file", or the error of
// register_linked_path.
using PickResult = std::expected<std::optional<std::string>, std::string>;
using PickDone = std::function<void(PickResult)>;

// The open dialog for one file, with the filters "Corvane plugin package"
// (zip) and "Signed update manifest" (json), in that order.
app::OpenFileDialog pick_file_dialog();

// REQUIRES: `app` outlives the pick.
void pick_file(app::AppHandle& app, app::Dialogs& dialogs, PickDone done);
void pick_folder(app::AppHandle& app, app::Dialogs& dialogs, PickDone done);

// What a pick does with the dialog's answer: checks and canonicalises the
// chosen path and registers it. Runs on the calling thread.
PickResult record_choice(const app::AppHandle& app, const app::FileChoice& choice);

}  // namespace corvane::files
