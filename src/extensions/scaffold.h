// The plugin author's tools: a starter plugin folder, and the author pack
// (guides, API reference and typings, examples, the English string list).
// Both write only below a folder the user linked or the plugins folder, and
// neither keeps state; they run on the main thread, one at a time.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/invoke.h"

namespace corvane::extensions {

// The plugin API version this build offers.
inline constexpr std::string_view kExtensionApiVersion = "1.29";
inline constexpr std::string_view kDevkitFolder = "corvane-plugin-devkit";

// The starter files for `plugin_id` ("plugin.json", "main.js", "README.md").
// REQUIRES: is_valid_plugin_id(plugin_id) (the id is inserted unescaped).
std::string render_scaffold_manifest(std::string_view plugin_id);
std::string render_scaffold_main(std::string_view plugin_id);
std::string render_scaffold_readme(std::string_view plugin_id);

// The pack's README, naming `app_version` and the API version.
std::string render_devkit_readme(std::string_view app_version);

// Creates "{folder}/{plugin_id}" with the three starter files; answers its
// path. Errors, in the order checked: "plugin id must be lowercase words
// separated by . or -" (before the folder is looked at), the path gate's text
// for `folder`, "{path} already exists" (anything at the path, a dangling
// link included), "cannot create {path}: {e}", or the OS error text of a
// failed write (files written before it stay).
app::CommandResult<std::string> scaffold_plugin(app::AppHandle& app, const std::string& folder,
                                                const std::string& plugin_id);

// Writes the author pack into "{folder}/corvane-plugin-devkit", replacing the
// pack's own files and leaving others there; answers the pack folder's path.
// The pack folder, its subfolders and its files are never followed when they
// are links: "cannot write {path}: {e}", and nothing outside changes. Other
// errors: the path gate's text for `folder`, "cannot create {path}: {e}",
// "cannot write {path}: {e}", or the OS error text of creating a subfolder or
// writing README.md. Nothing is rolled back.
app::CommandResult<std::string> export_plugin_devkit(app::AppHandle& app, const std::string& folder);

// The command-table entries of scaffold_plugin and export_plugin_devkit.
std::span<const app::CommandEntry> plugin_author_commands();

}  // namespace corvane::extensions
