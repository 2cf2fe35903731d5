// Where a download from the page is written: the page names a file, and a
// file of that name already in the download folder is never replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The file name a download suggested, made safe to join to a folder: only the
// text after the last slash, without NUL characters; an empty, "." or ".."
// name becomes "download". A name longer than a file system admits (255
// bytes) is shortened before its extension, at a character boundary.
std::string download_file_name(std::string_view suggested);

// The first path in `dir` for the download named `suggested` that `taken`
// does not claim: the name itself, then "{stem} (2){ext}", "{stem} (3){ext}"
// and so on ("Report.md", "Report (2).md"). The extension is the text from
// the name's last dot, or ".corvane.json" for such a file; a name whose only
// dot leads it has none. None when every candidate up to 9,999 is taken.
std::optional<std::filesystem::path> free_download_path(
    const std::filesystem::path& dir, std::string_view suggested,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace corvane::platform
