// Theme packs after install: trusting a code-free package without a dialog,
// and handing one image or font of an installed theme to the page as a data
// URL, so that the style sheets the page rebuilds can embed it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "extensions/plugin_registry_rows.h"

namespace corvane::extensions {

// The MIME type that a file's first bytes announce: "image/png",
// "image/jpeg", "image/webp", "image/gif" or "font/woff2"; none when no
// signature matches. Pure; any thread.
std::optional<std::string_view> sniff_theme_asset_mime(std::string_view bytes);

// The row `read_theme_asset` reads from: among the rows of `plugin_id`, the
// one with the greatest installed_at, a later row in `rows` winning a tie.
// With rows in the registry's listing order that is the newest install and,
// on a tie, the lowest version text. None when the plugin has no row.
std::optional<PluginRegistryRow> pick_theme_registry_row(std::span<const PluginRegistryRow> rows,
                                                        std::string_view plugin_id);

// "data:{mime};base64,{bytes}" for the file `path` (relative, "/" or "\"
// separated) inside the theme installed at `install_path`. The file, with
// links resolved, must lie inside the install folder and inside one of
// `gate_roots` (canonical folders the user linked, and the plugins folder),
// be a regular file of at most 1,433,600 bytes (it is never read past one
// byte more, so a file that grows meanwhile is still refused) and start
// with a known signature. Errors: "that is not a path inside the theme",
// "that file has no extension", "a theme can only load png, jpg, webp, gif
// or woff2 files", "the theme is not installed", "that theme file does not
// exist", "that path leaves the theme", "path is outside every folder you
// have linked", "that theme file is not a plain file under 1.4 MB", "that
// file is not really an image or font", or the OS error text of a failed
// read. Takes no lock; any thread.
std::expected<std::string, std::string> read_theme_asset_data_url(
    std::string_view install_path, std::string_view path, std::span<const std::filesystem::path> gate_roots);

// Trusts (user_trusted = 1) the registered version of a package without code:
// its stored manifest has no non-blank string `entry` ("this package contains
// executable code; it needs the install warning") and a non-empty `styles`
// array ("this package declares no stylesheets"). Other errors: "plugin is
// not in the registry", "invalid stored manifest: {e}", a database error's
// text. Holds AppState for the whole call. Answers the updated row.
app::CommandResult<PluginRegistryRow> grant_theme_trust(app::AppState& state, const std::string& plugin_id,
                                                       const std::string& version);

// The data URL of `path` in the newest installed version of the theme
// `plugin_id`. Holds AppState only while listing the registry and reads the
// file without a lock. Errors: "that theme is not installed", "that plugin is
// not a theme pack", a database error's text, or those of
// read_theme_asset_data_url.
app::CommandResult<std::string> read_theme_asset(app::AppHandle& app, app::AppState& state,
                                                 const std::string& plugin_id, const std::string& path);

// The command-table entries of grant_theme_trust and read_theme_asset.
std::span<const app::CommandEntry> theme_asset_commands();

}  // namespace corvane::extensions
