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

// One version folder the registry asks to delete: the row's install path
// and the (id, version) of the row.
struct VersionFolder {
  std::string install_path;
  std::string plugin_id;
  std::string version;
};

// Deletes the folder of an unregistered version with everything in it, but
// only when it is a folder (not a link) and, with links resolved, exactly
// `plugins_dir`/{plugin_id}/versions/{version} (`plugins_dir` being the
// canonical plugins folder; none when it does not exist): the only folder an
// install makes for that row. It must also neither be nor contain the install
// path of a row in `remaining_install_paths`. Otherwise the folder stays and
// stderr gets one line: "remove_plugin_registry: kept plugin files outside
// the plugins folder at {path}" when it lies outside, else
// "remove_plugin_registry: kept {path}: not the version folder
// plugins/{id}/versions/{version}". A path that does not exist is passed
// over silently; a failed deletion writes "remove_plugin_registry: failed to
// remove plugin files at {path}: {e}".
void remove_plugin_version_folder(const VersionFolder& folder,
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
