// The managed states: long-lived objects that the application keeps for the
// program's lifetime and hands to commands as injected parameters.
//
// Each state holds its own mutex (a Guarded value). Where an operation holds two
// at once it takes AppState first.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/guarded.h"
#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::app {

// The one connection to corvane.db. The restore of a backup swaps the
// connection inside; the state itself is never replaced.
//
// `reader` is a second, query-only connection to the same file on which the
// text search and the object list run off the main thread (objects/reader.h),
// so that a long read holds neither `db` nor the window. It is opened by its
// first user and reopened when `db` names another file; empty while none is
// open. Never held together with `db`.
struct AppState {
  explicit AppState(std::unique_ptr<sqlite::Connection> conn) : db(std::move(conn)) {}
  Guarded<std::unique_ptr<sqlite::Connection>> db;
  Guarded<std::unique_ptr<sqlite::Connection>> reader;
};

// The connection of the plugin key-value store (plugin-store.db, or an
// in-memory store when the file cannot be used).
struct PluginStore {
  explicit PluginStore(std::unique_ptr<sqlite::Connection> conn) : db(std::move(conn)) {}
  Guarded<std::unique_ptr<sqlite::Connection>> db;
};

// An update that the last update check found: its version and the manifest
// entry it came from.
struct AvailableUpdate {
  std::string version;
  json::Value manifest;
};

struct PendingUpdate {
  Guarded<std::optional<AvailableUpdate>> update;
};

struct OfficialInstall {
  std::string plugin_id;
  std::string version;
  std::string install_path;
  auto operator<=>(const OfficialInstall&) const = default;
};

struct OfficialInstallSets {
  std::set<std::string> digests;  // lower-case hex SHA-256 of fetched release assets
  std::set<OfficialInstall> installs;
};

struct OfficialInstalls {
  Guarded<OfficialInstallSets> sets;
};

// The MCP session identifier: a fresh version-4 UUID at each start and at the
// beginning of each attempt to restore a backup.
struct McpCleanupState {
  explicit McpCleanupState(std::string session_id) : session(std::move(session_id)) {}
  Guarded<std::string> session;
};

// A one-time offer to import a markdown file again as a new note, made when
// the file was found changed (or of unknown state) since its note was made.
struct ReimportOffer {
  std::string token;    // random version-4 UUID, canonical text
  std::string path;     // the queued path, exactly as it stood in the queue
  std::string note_id;  // the note the file belonged to when the offer was made
};

// The open-with flow: markdown files waiting to be opened (the command line
// and second launches), and the reimport offers, oldest first. Two separate
// mutexes; the path queue is never held together with another lock, and the
// offers are taken inside AppState, never the other way round.
struct Pending {
  explicit Pending(std::vector<std::string> initial = {}) : paths(std::move(initial)) {}
  Guarded<std::vector<std::string>> paths;
  Guarded<std::deque<ReimportOffer>> offers;
};

// The tray icon and its two menu items, as the desktop shell built them. The
// shell implements this; the core only changes the texts.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_show_text(const std::string& text) = 0;
  virtual void set_quit_text(const std::string& text) = 0;
};

struct TrayHandles {
  std::shared_ptr<TrayView> tray;
};

}  // namespace corvane::app
