// The switch that lets plugins read pasted images, and the picked-image copy:
// the two media commands that wait for a dialog.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <string>
#include <utility>

#include "common/capped_read.h"
#include "extensions/plugin_names.h"
#include "files/media_commands.h"
#include "files/media_files.h"
#include "sync/sharing_switch.h"

namespace corvane::files {

namespace {

constexpr std::string_view kSharingKey = "media_sharing_allowed";

app::MessageDialog sharing_confirmation() {
  return app::MessageDialog{
      .title = "Let plugins read pasted images?",
      .message = "Installed plugins will be able to read every image you have pasted into a note, and to send it "
                 "anywhere. Turn this on only while you are syncing between your own machines, with a sync plugin "
                 "you trust.",
      .confirm_label = "Allow",
      .cancel_label = "Cancel",
      .icon = app::MessageDialog::Icon::Information,
  };
}

// The extensions a picked image may be stored under, tried in this order
// against its content; the dialog's "jpeg" is stored as "jpg".
constexpr std::array<std::string_view, 5> kPickedTypes = {"png", "jpg", "gif", "webp", "bmp"};

app::ImageDialog picked_image_dialog() {
  return app::ImageDialog{app::FileFilter{"Images", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}}};
}

// Reads the chosen file (links followed) and stores a copy typed by content.
app::CommandResult<std::optional<std::string>> copy_picked(const app::AppHandle& app, app::AppState& state,
                                                           const std::string& plugin_id,
                                                           const std::filesystem::path& path) {
  auto bytes = common::read_capped_file(path, kMaxImageBytes);
  if (!bytes) {
    switch (bytes.error().kind) {
      case common::CappedReadError::Kind::TooLarge:
        return std::unexpected(std::string(kImageTooLargeText));
      case common::CappedReadError::Kind::NotRegular:
        return std::unexpected(std::string("selected image is not a file"));
      case common::CappedReadError::Kind::Io:
        return std::unexpected(bytes.error().text);
    }
  }
  for (std::string_view type : kPickedTypes) {
    if (image_bytes_match_extension("image." + std::string(type), *bytes)) {
      auto stored = store_media_file(app, state, plugin_id, *bytes, type);
      if (!stored) {
        return std::unexpected(stored.error());
      }
      return std::optional<std::string>(std::move(*stored));
    }
  }
  return std::unexpected(std::string("selected file is not a supported image"));
}

}  // namespace

app::CommandResult<bool> media_sharing_status(app::AppState& state) {
  return sync::sharing_switch_status(state, kSharingKey);
}

void set_media_sharing(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, bool allowed,
                       std::function<void(app::CommandResult<bool>)> done) {
  sync::set_sharing_switch(app, state, dialogs, kSharingKey, sharing_confirmation(), allowed, std::move(done));
}

void pick_media_image(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, std::string plugin_id,
                      std::function<void(app::CommandResult<std::optional<std::string>>)> done) {
  // An empty id is the workspace's own pick: its copy is stored unowned.
  if (!plugin_id.empty() && !extensions::is_valid_plugin_id(plugin_id)) {
    done(std::unexpected(std::string("invalid plugin id")));
    return;
  }
  dialogs.open_image(picked_image_dialog(), [&app, &state, plugin_id = std::move(plugin_id),
                                             done = std::move(done)](app::FileChoice choice) {
    switch (choice.kind) {
      case app::FileChoice::Kind::Cancelled:
        done(std::optional<std::string>());
        return;
      case app::FileChoice::Kind::NotLocal:
        done(std::unexpected(std::string("selected image is not a file")));
        return;
      case app::FileChoice::Kind::Local:
        break;
    }
    // Up to 20 MiB are read and written on the pool, not on the main loop.
    boost::asio::post(app.async_pool(), [&app, &state, plugin_id, done, path = std::filesystem::path(choice.path)] {
      done(copy_picked(app, state, plugin_id, path));
    });
  });
}

}  // namespace corvane::files
