// The plugin:// scheme: plugin ES modules for the page, read from disk. Only
// .js/.mjs files inside the plugins folder or inside the install path of a
// registered plugin (and inside the path gate) are served.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "files/scheme_response.h"

namespace corvane::extensions {

// A response with exactly the headers Content-Type, "Access-Control-Allow-
// Origin: *" and "Cache-Control: no-store", in that order.
files::SchemeResponse plugin_scheme_response(int status, std::string_view content_type, std::string body);

// The canonical path of the script that `decoded_path` names, or the error
// text: the path gate's texts unchanged, "plugin scripts must be .js or
// .mjs", or "plugin scripts must live inside an installed plugin". Roots are
// the plugins folder and the canonical forms of `install_paths` that exist.
std::expected<std::filesystem::path, std::string> resolve_plugin_script_path(
    const app::AppHandle& app, std::string_view decoded_path, const std::vector<std::string>& install_paths);

// Answers one request: OPTIONS 204; a script 200 "text/javascript"; a
// refused path 403 "{error}\npath: {path}"; an unreadable file 404 with the
// read error's text. Refusals and read failures also write one stderr line.
// `url_path` is the URL's path (see files::decode_scheme_path); the query is
// ignored. A script outside the plugins folder is looked up in the plugin
// registry, read under AppState's lock when the state is registered. Any
// thread.
files::SchemeResponse handle_plugin_scheme_request(app::AppHandle& app, std::string_view method,
                                                   std::string_view url_path);

}  // namespace corvane::extensions
