// The folders of installed plugin versions on disk, as the registry removes
// them and as the start-up sweep tidies what a crash left behind.
//
// Both operations delete only inside the plugins folder and never follow a
// symbolic link: a link is removed as a link or left alone. Failures are
// written to stderr as single lines; nothing here fails to its caller.
// Callers run them on the main thread (or during start-up) while holding
// AppState, so no install runs at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::extensions {

// Deletes the folder `install_path` of an unregistered version with
// everything in it, but only when it is a folder (not a link), lies, with
// links resolved, strictly inside `plugins_dir` (the canonical plugins
// folder; none when it does not exist), and neither is nor contains the
// install path of a row in `remaining_install_paths`. Otherwise the folder
// stays and stderr gets "remove_plugin_registry: kept plugin files outside
// the plugins folder at {path}". A path that does not exist is passed over
// silently; a failed deletion writes "remove_plugin_registry: failed to
// remove plugin files at {path}: {e}".
void remove_plugin_version_folder(const std::string& install_path,
                                  const std::optional<std::filesystem::path>& plugins_dir,
                                  const std::vector<std::string>& remaining_install_paths);

// Removes every entry of "plugins/*/versions/" below `app_data_dir` that no
// path of `install_paths` names (staging folders, versions whose removal or
// registration a crash interrupted). An entry is named by a path equal to it,
// inside it or around it, compared as given and with links resolved. Plugin and "versions" folders that are
// links are not entered; an entry that is a link is removed as a link. A
// failed removal writes "plugin files sweep failed at {path}: {e}".
void sweep_unregistered_plugin_files(const std::filesystem::path& app_data_dir,
                                     const std::vector<std::string>& install_paths);

}  // namespace corvane::extensions
