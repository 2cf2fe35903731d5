// The update commands: `update_check` asks the update server for a newer
// release and keeps it in PendingUpdate; `update_install` takes it, downloads
// and verifies its package, installs it over the program's files and asks
// the shell to run the new program in the same process.
#pragma once

#include <span>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "app/update/install.h"

namespace corvane::app::update {

// Where an update is installed: the program file recorded at start, and a
// step hook for tests (empty in the program). Without this state
// `update_install` answers that the program's place is unknown.
struct InstallTarget {
  InstallPaths paths;
  StepHook hook{};
};

// The version text of a newer release, or none. Errors: the updater's
// message or the poisoned-lock text; PendingUpdate changes only on success.
CommandResult<std::optional<std::string>> update_check(AppHandle& app, PendingUpdate& pending);

// Installs the stored release and asks for the restart; answers null when the
// process goes on (no shell to restart it). Errors: the poisoned-lock text,
// "no update has been found yet", "Download request failed with status: {}",
// "Cannot install the update: {P} is not writable" and the updater's messages.
CommandResult<void> update_install(AppHandle& app, PendingUpdate& pending);

std::span<const CommandEntry> update_commands();

}  // namespace corvane::app::update
