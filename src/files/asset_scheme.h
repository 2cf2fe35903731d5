// The asset:// scheme: workspace media files for the page. Only files whose
// real path (symlinks resolved) lies below the app-data folder's `media`
// folder are served; Range requests get partial answers.
#pragma once

#include <optional>
#include <string_view>

#include "app/app_handle.h"
#include "files/scheme_response.h"

namespace corvane::files {

// Answers one request. `url_path` is the URL's path (percent-encoded, see
// decode_scheme_path); `range` the Range header when the request had one.
// Every answer carries Content-Type, "Access-Control-Allow-Origin: *" and
// exposes Content-Range and Accept-Ranges to the page.
//   OPTIONS                         204, empty; allows GET/HEAD and Range
//   not GET or HEAD                 405
//   outside the media folder        403 "asset path is outside the media folder"
//   missing or not a regular file   404 with the OS error text
//   a satisfiable single range      206 with Content-Range
//   an unsatisfiable range          416 with "Content-Range: bytes */{size}"
//   otherwise                       200 with the whole file
// HEAD answers the same headers with an empty body. Any thread.
SchemeResponse asset_scheme_response(const app::AppHandle& app, std::string_view method, std::string_view url_path,
                                     std::optional<std::string_view> range);

// The content type of a media file by its extension (ASCII case ignored);
// "application/octet-stream" for others.
std::string_view asset_mime(std::string_view path);

}  // namespace corvane::files
