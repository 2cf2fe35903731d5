// The setup step: the one-time initialisation that the shell runs on its main
// thread after creating the main window and before it delivers the first
// command. It prepares the application-data folder, the workspace database and
// the plugin store, takes the start-up backup and registers the managed states
// that every command relies on.
//
// The tray and anything that needs the desktop are built by the shell after
// this returns; this part needs no display.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/app_handle.h"

namespace corvane::app {

// Why the setup step could not finish. Every kind ends the program.
struct SetupError {
  enum class Kind {
    // A fatal row of the start-up: `message` is the whole stderr line
    // ("no app data dir: unknown path", "db path not utf8", "failed to open
    // database: {e}", "store path not utf8").
    Fatal,
    // The application-data folder could not be created: `message` is the
    // operating system's error text; the shell reports it as a failed setup.
    Failed,
  };
  Kind kind = Kind::Fatal;
  std::string message;
};

// Runs the setup step on `app`, in this order: resolve and create the
// application-data folder; remove the files that an interrupted backup or
// restore left (db::remove_interrupted_leftovers); copy an existing corvane.db with a schema version
// from 1 to 37 into `backups` (a backup of the usual name, pruned to the
// retention like any backup) before it is migrated; open and migrate
// corvane.db and prune its sync outbox; open plugin-store.db (an in-memory
// store when it cannot be used); the epoch check and the sweep of
// unregistered plugins' stored data and version folders; the start-up backup
// and, when it succeeded, the epoch rotation; then register AppState,
// PluginStore, PendingUpdate, OfficialInstalls and McpCleanupState (a fresh
// session id), in that order.
//
// The problems that the start-up passes over are written to stderr, one line
// each ("plugin store unavailable, using memory: {e}", "pre-migration backup
// failed: {e}", "startup backup failed: {e}", ...), and setup goes on. When
// not even an in-memory plugin store can be opened the process ends (exit 101)
// from inside the plugin store module. On error nothing is registered.
// Call once, on the main thread, before any command is delivered.
std::expected<void, SetupError> setup_app(AppHandle& app);

// Starts the MCP write-queue poller on its own thread and registers it as a
// managed state (mcp::WritePoller). The shell calls it right after setup_app
// succeeded, so the poller finds AppState and McpCleanupState; it ends the
// poller (stop and join) after its main loop, before the handle goes.
// Error: "failed to spawn thread: {e}", which ends the program.
std::expected<void, std::string> start_mcp_write_poller(AppHandle& app);

// The schema version stored in the workspace database at `path`, read through
// a read-only connection that creates nothing; 0 when the file is missing, is
// not a database or has no version yet. A version above the current one is
// given as db::kSchemaVersion + 1.
int stored_schema_version(const std::filesystem::path& path);

}  // namespace corvane::app
