// Adapters of the path gate's commands, list_granted_folders and
// revoke_granted_folder (both synchronous).
#pragma once

#include <span>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/request.h"

namespace corvane::files {

void invoke_list_granted_folders(app::AppHandle& app, app::Request& req);
void invoke_revoke_granted_folder(app::AppHandle& app, app::Request& req);

std::span<const app::CommandEntry> path_gate_commands();

}  // namespace corvane::files
