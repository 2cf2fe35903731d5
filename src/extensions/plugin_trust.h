// grant_plugin_trust: trusting one registered plugin version that contains
// code, silently for an official install and otherwise only after the user
// confirmed a warning that shows what the package declares.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/dialogs.h"
#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "common/json.h"
#include "extensions/plugin_registry_rows.h"

namespace corvane::extensions {

inline constexpr std::string_view kTrustWarningTitle = "Install a plugin that contains code";
inline constexpr std::string_view kTrustConfirmLabel = "Install and run";
inline constexpr std::string_view kTrustCancelLabel = "Cancel";

// The warning's message for `manifest` (the registered manifest, parsed) and
// `version`: name, version and author on the first line, the description,
// the declared permissions, the hosts it talks to (at most 20, the line left
// out when there are none) and the warning about unsandboxed code. Every
// value is cleaned with sanitize_dialog_text, so none adds a line.
std::string trust_warning_message(const json::Value& manifest, std::string_view version);

// Trusts (plugin_id, version) and hands `done` the row as updated, or the
// error text:
//   "plugin is not in the registry"        no such row
//   "invalid stored manifest: {e}"         its manifest is not JSON
//   "this package contains no executable entry; use grant_theme_trust"
//   "Cancelled."                           the warning was not confirmed
//   "Query returned no rows"               the row went away meanwhile
//   "the plugin changed while its warning was open"
//                                          the row was registered again (or
//                                          changed otherwise) meanwhile
//   a database error's text
// An official install (its triple in OfficialInstalls) is trusted at once.
// Otherwise the warning is shown through `dialogs`, and AppState is held only
// while the row is read and while it is updated, never while the warning is
// open; the update touches only the row as it was read. `done` runs on the
// calling thread or, after the warning, on the asynchronous pool. A poisoned
// AppState or OfficialInstalls is taken over. Any thread but the main loop's.
void grant_plugin_trust(app::AppHandle& app, app::AppState& state, app::OfficialInstalls& official,
                        app::Dialogs& dialogs, const std::string& plugin_id, const std::string& version,
                        std::function<void(app::CommandResult<PluginRegistryRow>)> done);

std::span<const app::CommandEntry> plugin_trust_commands();

}  // namespace corvane::extensions
