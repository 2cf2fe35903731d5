// Adapters of the language-pack commands: `list_locales`, `install_locale`,
// `remove_locale` and `set_ui_language`. They decode their keys, resolve the
// app-data folder (answering its error unchanged) and call language_packs.h.
// All four run synchronously on the calling thread and take no lock.
#pragma once

#include <span>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/request.h"

namespace corvane::extensions {

void invoke_list_locales(app::AppHandle& app, app::Request& req);
void invoke_install_locale(app::AppHandle& app, app::Request& req);
void invoke_remove_locale(app::AppHandle& app, app::Request& req);
void invoke_set_ui_language(app::AppHandle& app, app::Request& req);

// The command-table entries of these commands.
std::span<const app::CommandEntry> locale_commands();

}  // namespace corvane::extensions
