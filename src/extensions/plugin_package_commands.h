// The three plugin package commands and their command-table entries. They
// run on the main thread one at a time and take OfficialInstalls only for
// marking an install (a poisoned lock is taken over).
#pragma once

#include <span>
#include <string>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "extensions/plugin_package.h"

namespace corvane::extensions {

// Installs a package file inside a linked folder or the plugins folder (the
// path gate's texts are answered unchanged). The install is never official:
// its triple is removed from the official installs.
app::CommandResult<PluginInstallResult> extract_plugin_zip(app::AppHandle& app, app::OfficialInstalls& official,
                                                           const std::string& path);

// Installs a package passed as canonical Base64 ("invalid package encoding:
// {e}"), whose manifest must carry `expected_id` and `expected_version`. The
// decoded bytes are read in memory; no file but the version folder is
// written. The install is official when a market download recorded the
// bytes' digest; a failure leaves OfficialInstalls unchanged.
app::CommandResult<PluginInstallResult> install_plugin_zip(app::AppHandle& app, app::OfficialInstalls& official,
                                                           const std::string& package_base64,
                                                           const std::string& expected_id,
                                                           const std::string& expected_version);

// The SHA-256 of a package file inside a linked folder or the plugins folder.
app::CommandResult<std::string> hash_plugin_package(app::AppHandle& app, const std::string& path);

std::span<const app::CommandEntry> plugin_package_commands();

}  // namespace corvane::extensions
