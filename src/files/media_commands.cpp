/*
 * Serves the media folder's commands: storing pasted images, reading a plugin's own image back,
 * and finding or removing files that nothing mentions. The command functions return a value or an
 * error text, and the adapters at the end decode requests and pass that result on. Reading for a
 * plugin and sweeping both consult the database, and they keep its lock while they go on to the
 * files, so that the records they judged by cannot change in between. The dialog commands answer
 * through a callback instead.
 */
#include "files/media_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/base64.h"
#include "common/os_error.h"
#include "common/text.h"
#include "common/uuid.h"
#include "extensions/plugin_names.h"
#include "files/media_files.h"
#include "files/media_import.h"
#include "files/path_gate.h"
#include "sync/journal.h"

namespace corvane::files {

namespace {

// The extensions a pasted image may carry, in the order they are tried.
constexpr std::array<std::string_view, 7> kPasteExtensions = {"jpeg", "webp", "png", "jpg", "gif", "svg", "bmp"};

// One file of the media folder, as the sweep judges it.
struct SweepEntry {
  // The name is what the database is asked about; the path serves the look at the file's age.
  std::string name;
  std::filesystem::path path;
};

// The files directly in `folder` (links to files included) whose names are
// valid text, in listing order.
std::expected<std::vector<SweepEntry>, std::string> list_sweep_entries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    return std::unexpected(common::os_error_text(ec));
  }
  std::vector<SweepEntry> entries;
  // A failed increment turns the iterator into the end iterator, so the loop simply stops; the
  // check of `ec` after the loop tells that failure from a complete listing.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) {
      return std::unexpected(common::os_error_text(ec));
    }
    // Kept apart from `ec`: an entry whose type cannot be read is skipped, without ending the
    // listing.
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec) || kind_ec) {
      continue;
    }
    std::string name = it->path().filename().string();
    // A name that is not UTF-8 never becomes a candidate, so the sweep neither counts nor removes
    // such a file.
    if (!common::is_valid_utf8(name)) {
      continue;
    }
    entries.push_back({std::move(name), it->path()});
  }
  if (ec) {
    return std::unexpected(common::os_error_text(ec));
  }
  return entries;
}

// Whether the file (links followed) was modified within the fresh window, or
// claims a time in the future.
bool is_fresh(const std::filesystem::path& path, std::time_t now) {
  struct stat meta {};
  // The comparison is strict: with `now` at 1000000 the window of 86400 seconds starts at 913600,
  // so a file modified at 913601 is fresh and one modified at 913600 is not. A future time passes
  // the same test.
  return ::stat(path.c_str(), &meta) == 0 && meta.st_mtime > now - kFreshMediaSeconds;
}

}  // namespace

json::Value OrphanMediaReport::to_json() const {
  return json::Value(
      json::Object{{"files", json::Value(files)}, {"bytes", json::Value(bytes)}, {"deleted", json::Value(deleted)}});
}

app::CommandResult<std::string> save_media(const app::AppHandle& app, std::string_view data_base64,
                                           std::string_view ext) {
  // Lower-cased once for the test, the error text and the file name: "PNG" is accepted and stored
  // as ".png".
  const std::string lowered = common::ascii_lower(ext);
  if (std::find(kPasteExtensions.begin(), kPasteExtensions.end(), lowered) == kPasteExtensions.end()) {
    return std::unexpected("unsupported image type: " + lowered);
  }
  auto bytes = common::base64_decode(data_base64);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  // The limit applies to the decoded bytes, not to the longer Base64 text.
  if (bytes->size() > kMaxImageBytes) {
    return std::unexpected(std::string(kImageTooLargeText));
  }
  // Asked for only after the checks, because this call creates a missing folder and a refused
  // paste should leave nothing behind.
  auto folder = media_dir(app);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const std::filesystem::path path = *folder / (common::new_uuid_v4_text() + "." + lowered);
  // A view of the decoded bytes, not a copy; `bytes` must stay alive until the write is done.
  const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (auto written = write_new_media_file(path, data); !written) {
    return std::unexpected(written.error());
  }
  return path_text(path);
}

app::CommandResult<std::string> media_directory(const app::AppHandle& app) {
  auto folder = media_dir(app);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  return path_text(*folder);
}

app::CommandResult<std::string> plugin_media_read(const app::AppHandle& app, app::AppState& state,
                                                  std::string_view plugin_id, std::string_view filename) {
  // Both values are checked before use: the id becomes part of a database key and the name leads
  // to a file.
  if (!extensions::is_valid_plugin_id(plugin_id) || !is_media_file_name(filename)) {
    return std::unexpected(std::string("invalid plugin media reference"));
  }
  auto conn = state.db.lock();
  auto stored = sync::get_sync_state(**conn, std::string(kOwnerRecordPrefix) + std::string(plugin_id));
  if (!stored) {
    return std::unexpected(stored.error().to_string());
  }
  std::vector<std::string> owned;
  if (*stored) {
    // A missing record and one that cannot be parsed both give an empty list, so the request ends
    // in the ownership error below.
    owned = parse_owned_media_list(**stored).value_or(std::vector<std::string>{});
  }
  if (std::find(owned.begin(), owned.end(), filename) == owned.end()) {
    return std::unexpected(std::string("plugin does not own this media file"));
  }
  // Looked up only after the ownership test, so for a file the plugin does not own the answer is
  // the same whether or not the file exists.
  auto path = resolve_media_file(app, filename);
  if (!path) {
    return std::unexpected(path.error());
  }
  auto bytes = read_media_file(*path);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  return common::base64_encode(*bytes);
}

app::CommandResult<OrphanMediaReport> sweep_orphan_media(const app::AppHandle& app, app::AppState& state,
                                                         bool remove) {
  auto data_dir = app::resolve_app_data_dir(app);
  if (!data_dir) {
    return std::unexpected(data_dir.error());
  }
  // The path is put together here instead of through media_dir, which would create the folder.
  const std::filesystem::path folder = *data_dir / kMediaFolderName;
  std::error_code ec;
  // A missing folder is not an error: there is nothing to sweep, and the report has zero files and
  // bytes.
  if (!std::filesystem::is_directory(folder, ec)) {
    return OrphanMediaReport{0, 0, remove};
  }
  auto entries = list_sweep_entries(folder);
  if (!entries) {
    return std::unexpected(entries.error());
  }
  // One reading of the clock for the whole sweep, so the files are all measured against the same
  // moment.
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> candidates;
  for (const auto& entry : *entries) {
    if (!is_fresh(entry.path, now)) {
      candidates.push_back(entry.name);
    }
  }

  // Taken only now, so that listing the folder and reading the file times do not keep other users
  // of the database waiting.
  auto conn = state.db.lock();
  // The result is a list of names, not a yes or no. The names in it are treated as orphans:
  // counted below and, with `remove`, deleted.
  auto orphans = media_file_is_referenced(**conn, candidates);
  if (!orphans) {
    return std::unexpected(orphans.error().to_string());
  }
  // `files` counts the orphans found and `deleted` repeats the request; with `remove`, only
  // `bytes` comes from the deletion itself.
  OrphanMediaReport report{orphans->size(), 0, remove};
  if (remove) {
    report.bytes = delete_media_files(app, *orphans);
    return report;
  }
  for (const auto& name : *orphans) {
    std::error_code size_ec;
    const std::uintmax_t size = std::filesystem::file_size(folder / name, size_ec);
    // On failure file_size returns the largest value of its type, which would wrap the sum: 10
    // bytes so far would become 9. Such a file adds 0 instead.
    report.bytes += size_ec ? 0 : size;
  }
  return report;
}

namespace {

void invoke_save_media(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string data;
  std::string ext;
  if (!d.arg("dataBase64", data) || !d.arg("ext", ext)) {
    return d.reject();
  }
  app::answer(req, save_media(app, data, ext));
}

// Takes no arguments, so there is nothing to decode or reject.
void invoke_media_directory(app::AppHandle& app, app::Request& req) { app::answer(req, media_directory(app)); }

void invoke_plugin_media_read(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string plugin_id;
  std::string filename;
  if (!d.state("state", state) || !d.arg("pluginId", plugin_id) || !d.arg("filename", filename)) {
    return d.reject();
  }
  app::answer(req, plugin_media_read(app, *state, plugin_id, filename));
}

void invoke_sweep_orphan_media(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  bool remove = false;
  // The page's argument is called "delete", a reserved word in C++, hence the different local
  // name.
  if (!d.state("state", state) || !d.arg("delete", remove)) {
    return d.reject();
  }
  app::answer(req, sweep_orphan_media(app, *state, remove));
}

void invoke_media_sharing_status(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) {
    return d.reject();
  }
  app::answer(req, media_sharing_status(*state));
}

void invoke_set_media_sharing(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  app::AppState* state = nullptr;
  bool allowed = false;
  if (!d.state("app", dialogs) || !d.state("state", state) || !d.arg("allowed", allowed)) {
    return d.reject();
  }
  // The outcome may depend on a dialog, so the request's answer is handed over as a callback and
  // not given here.
  set_media_sharing(app, *state, *dialogs, allowed, app::answer_later<bool>(req));
}

void invoke_pick_media_image(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  app::AppState* state = nullptr;
  std::string plugin_id;
  if (!d.state("app", dialogs) || !d.state("state", state) || !d.arg("pluginId", plugin_id)) {
    return d.reject();
  }
  // The id is moved because the local string ends with this adapter, while the dialog may still be
  // open.
  pick_media_image(app, *state, *dialogs, std::move(plugin_id), app::answer_later<std::optional<std::string>>(req));
}

}  // namespace

std::span<const app::CommandEntry> media_commands() {
  using K = app::CommandKind;
  // Static, since the caller keeps a span into it. The two commands that answer through a callback
  // above are marked Async; a command changed to wait for a dialog needs both the callback and
  // that mark.
  static constexpr app::CommandEntry kEntries[] = {
      {"save_media", K::Sync, &invoke_save_media},
      {"media_directory", K::Sync, &invoke_media_directory},
      {"plugin_media_read", K::Sync, &invoke_plugin_media_read},
      {"sweep_orphan_media", K::Sync, &invoke_sweep_orphan_media},
      {"pick_media_image", K::Async, &invoke_pick_media_image},
      {"plugin_media_import_url", K::Async, &media_import::invoke_plugin_media_import_url},
      {"media_sharing_status", K::Sync, &invoke_media_sharing_status},
      {"set_media_sharing", K::Async, &invoke_set_media_sharing},
  };
  return kEntries;
}

}  // namespace corvane::files
