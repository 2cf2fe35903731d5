// The commands of the media folder: storing pasted images, naming the folder,
// a plugin reading back its own images, the orphan sweep, the picked-image
// copy and the switch that lets plugins read pasted images.
//
// Errors are the texts the page receives. The synchronous commands run on the
// calling thread; pick_media_image and set_media_sharing wait for a dialog
// and answer through `done` (on the main thread or a pool thread, never while
// holding a lock).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "common/json.h"

namespace corvane::files {

// Stores a pasted image under a new name "{uuid}.{ext lower-cased}" and
// answers the file's full path. No owner is recorded, no content check is
// made and the folder cap does not apply. Errors, in order: "unsupported image
// type: {ext}", the Base64 decoder's text, kImageTooLargeText, the media
// folder's errors, the OS error text of the write (no partial file is left).
app::CommandResult<std::string> save_media(const app::AppHandle& app, std::string_view data_base64,
                                           std::string_view ext);

// The media folder's full path (created when missing).
app::CommandResult<std::string> media_directory(const app::AppHandle& app);

// The bytes, as Base64, of media file `filename` that plugin `plugin_id`
// stored. Errors: "invalid plugin media reference", the database's text,
// "plugin does not own this media file", resolve_media_file's errors, the OS
// error text of the read, kImageTooLargeText (refused by size, unread). Holds
// AppState's lock (taken even when poisoned) from the owner look-up through
// the read.
app::CommandResult<std::string> plugin_media_read(const app::AppHandle& app, app::AppState& state,
                                                  std::string_view plugin_id, std::string_view filename);

struct OrphanMediaReport {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool deleted = false;

  json::Value to_json() const;
};

// Files younger than this count as in use by the sweep: a pasted image lives
// in an unsaved note, and a plugin's copy is written before its owner is
// recorded.
inline constexpr std::int64_t kFreshMediaSeconds = 24 * 60 * 60;

// Judges every file directly in the media folder (links to files included,
// folders never; the folder is not created): a file is an orphan unless an
// object, a history entry or a plugin's ownership record mentions it, or it
// was modified less than kFreshMediaSeconds ago. Without `remove` only
// reports; with it removes the orphans and reports the bytes removed.
// Holds AppState's lock (taken even when poisoned) from the reference test
// through the removal. Errors: the application-data folder's text, the OS
// error text of the listing, the database's text.
app::CommandResult<OrphanMediaReport> sweep_orphan_media(const app::AppHandle& app, app::AppState& state,
                                                         bool remove);

// Whether plugins may read pasted images: the `media_sharing_allowed` row is
// exactly "true". Errors: kPoisonedLockText, the database's text.
app::CommandResult<bool> media_sharing_status(app::AppState& state);

// Turns the switch on (after the user allows it in a message dialog, unless
// it is already on) or off (at once), and answers its state afterwards: false
// when the user declined, with nothing written. No lock is held while the
// dialog is open; the write runs on the pool. Errors: as media_sharing_status.
void set_media_sharing(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, bool allowed,
                       std::function<void(app::CommandResult<bool>)> done);

// Asks the user for an image file and stores a copy, typed by its content, as
// owned by `plugin_id` (an empty id stores it unowned); answers the media
// reference, or none when the dialog was cancelled. Errors: "invalid plugin
// id" (before any dialog), the OS error text, "selected image is not a file",
// kImageTooLargeText (unread), "selected file is not a supported image",
// store_media_file's errors.
void pick_media_image(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, std::string plugin_id,
                      std::function<void(app::CommandResult<std::optional<std::string>>)> done);

std::span<const app::CommandEntry> media_commands();

}  // namespace corvane::files
