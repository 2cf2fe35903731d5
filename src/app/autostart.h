// Start at login: an XDG autostart entry for the current user,
// "$XDG_CONFIG_HOME/autostart/com.corvane.app.desktop", whose Exec line is
// this program's executable without arguments.
//
// The entry is the only record: nothing is cached, so a change made outside
// the program shows at the next query. Calls touch only the entry's file and
// may come from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "app/request.h"

namespace corvane::app {

inline constexpr const char* kAutostartEntryName = "com.corvane.app.desktop";

// The start-at-login service's failure; its text is what the commands answer.
struct AutostartError {
  std::string message;
  std::string to_string() const { return message; }
};

class StartAtLogin {
 public:
  using Getenv = std::function<const char*(const char*)>;

  // `config_home` is the per-user configuration folder (none when the system
  // cannot name it); `executable` is what the entry starts.
  StartAtLogin(std::optional<std::filesystem::path> config_home, std::filesystem::path executable);

  // $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; the
  // executable is the running one (/proc/self/exe). `getenv` defaults to
  // std::getenv.
  static StartAtLogin from_environment(Getenv getenv = nullptr);

  // The entry's path, or none when the configuration folder is unknown.
  std::optional<std::filesystem::path> entry_path() const;

  // Writes the entry, replacing any existing one (written to a temporary file
  // in the same folder and renamed over it, so a reader never sees half).
  std::expected<void, AutostartError> enable() const;
  // Removes the entry; succeeds when there is none.
  std::expected<void, AutostartError> disable() const;
  // True when the entry exists and does not switch itself off (Hidden=true or
  // X-GNOME-Autostart-enabled=false, as desktops do when a user turns it off).
  std::expected<bool, AutostartError> is_enabled() const;

 private:
  std::expected<std::filesystem::path, AutostartError> require_entry_path() const;

  // Set once at construction.
  std::optional<std::filesystem::path> config_home_;
  std::filesystem::path executable_;
};

// The text of the entry that starts `executable` with no arguments.
std::string autostart_entry_text(const std::filesystem::path& executable);

// The commands, on the service registered as a managed state.
std::expected<void, std::string> set_autostart(const StartAtLogin& service, bool enabled);
std::expected<bool, std::string> is_autostart_enabled(const StartAtLogin& service);

// Adapters for the command table.
void invoke_set_autostart(AppHandle& app, Request& req);
void invoke_is_autostart_enabled(AppHandle& app, Request& req);

}  // namespace corvane::app
