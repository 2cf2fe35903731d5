// Adapters of the shared sync folder commands. Only `sandbox_shared_available`
// answers a value (false); the other four decode their keys and then refuse.
#pragma once

#include <span>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/request.h"

namespace corvane::extensions {

void invoke_sandbox_shared_available(app::AppHandle& app, app::Request& req);
void invoke_sandbox_shared_list(app::AppHandle& app, app::Request& req);
void invoke_sandbox_shared_read(app::AppHandle& app, app::Request& req);
void invoke_sandbox_shared_write(app::AppHandle& app, app::Request& req);
void invoke_sandbox_shared_delete(app::AppHandle& app, app::Request& req);

// The command-table entries of the five commands.
std::span<const app::CommandEntry> shared_folder_commands();

}  // namespace corvane::extensions
