// The media folder's file names, and finding, checking and removing the files
// that object content refers to.
//
// Content and props refer to a media file by the text "media/" + its name; no
// count of references is kept, so a file is in use exactly while some object's
// content or props, or some history snapshot, still mentions its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "common/sqlite.h"

namespace corvane::files {

// The media folder's name inside the application-data folder.
inline constexpr std::string_view kMediaFolderName = "media";

// Whether `name` is a media file name: 36 characters of lower-case canonical
// UUID text (hex digits 0-9 a-f, "-" at positions 8, 13, 18 and 23; version
// and variant digits are not checked), ".", and one of the lower-case
// extensions "png", "jpg", "jpeg", "gif", "webp", "svg", "bmp". Never fails.
bool is_media_file_name(std::string_view name);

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

// Of `names`, in their order, those that no object's content or props and no
// history snapshot mentions. The test is SQLite's LIKE with the name unescaped
// ("%" + name + "%"): ASCII letters match in either case, and "_" or "%" in a
// name act as wildcards. The first database failure ends the call.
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
