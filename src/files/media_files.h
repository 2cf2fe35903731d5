// The media folder: its file names, resolving a name to a path without
// following links, the folder's size cap, the writer of plugin-owned images
// with its ownership records, and finding, checking and removing the files
// that object content refers to.
//
// Content and props refer to a media file by the text "media/" + its name; no
// count of references is kept, so a file is in use exactly while some object's
// content or props, or some history snapshot, still mentions its name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/states.h"
#include "common/sqlite.h"

namespace corvane::files {

// The media folder's name inside the application-data folder.
inline constexpr std::string_view kMediaFolderName = "media";

// The most the media folder's plain files may hold together after a capped
// write: 4 GiB (reaching it exactly is allowed).
inline constexpr std::uint64_t kMediaFolderCap = 4'294'967'296;
// The most one image brought into the media folder may hold: 20 MiB (exactly
// that is allowed).
inline constexpr std::uint64_t kMaxImageBytes = 20'971'520;
inline constexpr std::string_view kImageTooLargeText = "image too large (max 20 MB)";
// The key prefix of a plugin's ownership record in `sync_state`; the plugin id
// follows it.
inline constexpr std::string_view kOwnerRecordPrefix = "plugin_media_owner:";

// Whether `name` is a media file name: 36 characters of lower-case canonical
// UUID text (hex digits 0-9 a-f, "-" at positions 8, 13, 18 and 23; version
// and variant digits are not checked), ".", and one of the lower-case
// extensions "png", "jpg", "jpeg", "gif", "webp", "svg", "bmp". Never fails.
bool is_media_file_name(std::string_view name);

// The media folder, created with any missing parents first. Errors: the
// application-data folder's text, or the OS error text of the creation.
std::expected<std::filesystem::path, std::string> media_dir(const app::AppHandle& app);

// The path of media file `name` for reading or writing. Errors: "not a media
// filename: {name}" (nothing created), media_dir's errors, "media path escapes
// the media directory", and "media entry is a symbolic link" when the entry
// exists as a link (looked at without following it). A missing file is no
// error: its path is answered.
std::expected<std::filesystem::path, std::string> resolve_media_file(const app::AppHandle& app,
                                                                     std::string_view name);

// The total size of the plain files directly in `folder` (one fstatat per
// entry, links not followed; directories, links and other kinds add nothing).
// An entry that cannot be read adds nothing; an unlistable folder totals 0.
std::uint64_t media_folder_size(const std::filesystem::path& folder);

// Whether `bytes` begin with the signature of the image type that the
// extension of `name` announces (the text after its last ".", or the whole
// name without one; lower case only): png, jpg/jpeg, gif (87a or 89a), bmp,
// webp (at least 13 bytes). Every other extension, svg included, is false.
bool image_bytes_match_extension(std::string_view name, std::string_view bytes);

// A stored ownership value read as a JSON array of strings (surrounding white
// space allowed); none when it is anything else.
std::optional<std::vector<std::string>> parse_owned_media_list(std::string_view text);

// Creates `path` exclusively (never over an existing entry, never through a
// link) and writes all of `bytes`, retrying interrupted writes. On a failure
// after the creation the partial file is removed. Error: the OS error text.
std::expected<void, std::string> write_new_media_file(const std::filesystem::path& path,
                                                      std::string_view bytes);

// Reads a media file without following a link at `path`, at most
// kMaxImageBytes of it: a larger file is refused by its metadata size, before
// any of it is read (kImageTooLargeText), and at most one byte more than the
// cap is ever read. Other errors: the OS error text.
std::expected<std::string, std::string> read_media_file(const std::filesystem::path& path);

// Stores `bytes` under a new name "{uuid}.{ext}" for plugin `plugin_id` and
// answers "media/{name}". The folder cap is checked first ("the media folder
// is at its size limit"); `ext` is used unchanged ("not a media filename:
// {name}" outside the seven). The file is written before the plugin's
// ownership record is updated under AppState's lock (taken even when
// poisoned); a record that fails to update answers the database's text and
// leaves the file. An empty `plugin_id` stores the file without any ownership
// record (the workspace's own picks). A corrupt record restarts from the new
// name. REQUIRES: `plugin_id` is empty or a valid plugin id. Any thread; no
// lock held on entry.
std::expected<std::string, std::string> store_media_file(const app::AppHandle& app, app::AppState& state,
                                                         std::string_view plugin_id, std::string_view bytes,
                                                         std::string_view ext);

// Every name in every plugin's ownership record (corrupt records add none),
// sorted, each once. The database's error otherwise.
sqlite::Result<std::vector<std::string>> plugin_owned_media(sqlite::Connection& conn);

// The media file names mentioned in `text`: each "." + extension (lower case,
// not followed by an ASCII letter or digit) preceded by 36 bytes of UUID
// shape, whose hex digits may be of either case. Grouped by extension in the
// order png, jpg, jpeg, gif, webp, svg, bmp, and by first occurrence within
// one extension; each name once (exact comparison). Never fails.
std::vector<std::string> find_media_file_names(std::string_view text);

// The media file names in the content of object `id`, then those in its props
// that the content did not name. No such object: an empty list. Otherwise the
// database's error.
sqlite::Result<std::vector<std::string>> object_media_files(sqlite::Connection& conn,
                                                            std::string_view id);

// Of `names`, in their order, those that no object's content or props, no
// history snapshot and no plugin's ownership record mentions. A plugin may
// refer to its images only from its own data, so what it owns is kept for it.
// The mention test is SQLite's LIKE with the name unescaped ("%" + name +
// "%"): ASCII letters match in either case, and "_" or "%" in a name act as
// wildcards; ownership is an exact match. The first database failure ends the
// call.
sqlite::Result<std::vector<std::string>> media_file_is_referenced(
    sqlite::Connection& conn, const std::vector<std::string>& names);

// Removes the named files from the media folder (not created when missing) and
// answers the total size in bytes of the files removed. A name is skipped
// unless the folder joined with it names an entry directly inside the folder
// (so no separator, "..", or empty name gets through); a directory is never
// removed. Sizes follow links; a size that cannot be read counts as 0; a
// failed removal is skipped silently. No application-data folder: 0. The names
// are not checked against is_media_file_name. Any thread.
std::uint64_t delete_media_files(const app::AppHandle& app, const std::vector<std::string>& names);

}  // namespace corvane::files
