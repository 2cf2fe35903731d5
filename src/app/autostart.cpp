/*
 * Writes, removes and inspects the current user's autostart entry, then exposes those operations
 * as commands. The text is built in layers: the executable path is quoted as an Exec argument, the
 * result is escaped as a desktop-entry string, and that goes into the template. Enabling writes
 * the text to a temporary file and renames it into place, while the query parses whatever file is
 * there now. Failures travel as AutostartError until the command functions turn them into plain
 * strings. The service changes nothing in itself after construction, so the file on disk is the
 * only thing that varies between calls.
 */
#include "app/autostart.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "app/invoke.h"
#include "common/os_error.h"

namespace corvane::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAutostartFolder = "autostart";

AutostartError io_error(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return AutostartError{fmt::format("{} {}: {}", what, path.string(), common::os_error_text(ec))};
}

// Characters that make the desktop-entry rules require a quoted argument.
bool needs_quoting(std::string_view arg) {
  // An empty argument must become "" because without quotes it would vanish from the command line.
  if (arg.empty()) {
    return true;
  }
  for (char c : arg) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// One argument of an Exec line. Quoting escapes ", `, $ and \ with a
// backslash; "%" would start a field code and is doubled either way.
std::string exec_argument(std::string_view arg) {
  // Quoting is decided once for the whole argument, since the backslash escapes are only valid
  // inside quotes. For example, /opt/a b$c%d becomes "/opt/a b\$c%%d", while /opt/100% needs no
  // quotes and becomes /opt/100%%.
  std::string out;
  bool quote = needs_quoting(arg);
  if (quote) {
    out += '"';
  }
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      out += '\\';
    }
    if (c == '%') {
      out += '%';
    }
    out += c;
  }
  if (quote) {
    out += '"';
  }
  return out;
}

// The Exec value is itself a desktop-entry string, whose escapes apply on top
// of the argument quoting (so a quoted backslash ends up as four).
std::string entry_string(std::string_view value) {
  // Must run after exec_argument, not before it. The path /a\b is first quoted as "/a\\b" and then
  // leaves here as "/a\\\\b"; a reader undoes the two layers in the opposite order.
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  return out;
}

// A carriage return is stripped only at the end, which is where getline leaves it in a file with
// CRLF line endings. The result is a view into the caller's text and lives no longer than that
// text.
std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Whether the [Desktop Entry] group sets `key` to `value`.
bool entry_sets(const std::string& text, std::string_view key, std::string_view value) {
  // One matching line is enough, so a later line with the same key does not override it. Spaces
  // around the equals sign are tolerated, but key and value are compared with case. A commented
  // line such as #Hidden=true yields the key #Hidden and does not match.
  std::istringstream in(text);
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    std::string_view l = trim_spaces(line);
    if (!l.empty() && l.front() == '[') {
      // Any other group header ends the main group, so keys of an additional action group are not
      // mistaken for the entry's own.
      in_main_group = l == "[Desktop Entry]";
      continue;
    }
    auto eq = l.find('=');
    if (!in_main_group || eq == std::string_view::npos) {
      continue;
    }
    if (trim_spaces(l.substr(0, eq)) == key && trim_spaces(l.substr(eq + 1)) == value) {
      return true;
    }
  }
  return false;
}

}  // namespace

StartAtLogin::StartAtLogin(std::optional<fs::path> config_home, fs::path executable)
    : config_home_(std::move(config_home)), executable_(std::move(executable)) {}

StartAtLogin StartAtLogin::from_environment(Getenv getenv) {
  if (!getenv) {
    getenv = [](const char* name) { return std::getenv(name); };
  }
  std::optional<fs::path> config_home;
  // A relative XDG_CONFIG_HOME counts as unset and falls through to HOME. An empty HOME is refused
  // too, since it would give the relative path .config.
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
    config_home = fs::path(xdg);
  } else if (const char* home = getenv("HOME"); home != nullptr && *home != '\0') {
    config_home = fs::path(home) / ".config";
  }
  std::error_code ec;
  // If the link cannot be read the path stays empty and no error is raised here; enable() reports
  // it later, while disable() and is_enabled() work without the executable.
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  return StartAtLogin(std::move(config_home), std::move(executable));
}

std::optional<fs::path> StartAtLogin::entry_path() const {
  if (!config_home_) {
    return std::nullopt;
  }
  return *config_home_ / kAutostartFolder / kAutostartEntryName;
}

std::expected<fs::path, AutostartError> StartAtLogin::require_entry_path() const {
  if (auto path = entry_path()) {
    return *path;
  }
  return std::unexpected(AutostartError{"unknown config dir: neither XDG_CONFIG_HOME nor HOME is set"});
}

std::expected<void, AutostartError> StartAtLogin::enable() const {
  auto path = require_entry_path();
  if (!path) {
    return std::unexpected(path.error());
  }
  // Checked before anything is created, so a failure here leaves the disk untouched.
  if (executable_.empty()) {
    return std::unexpected(AutostartError{"unknown executable path"});
  }
  std::error_code ec;
  // A folder that already exists is not an error. On a fresh account this creates the missing
  // parents as well.
  fs::create_directories(path->parent_path(), ec);
  if (ec) {
    return std::unexpected(io_error("failed to create", path->parent_path(), ec));
  }
  fs::path temp = *path;
  // Appending to the full name gives, for process 1234, com.corvane.app.desktop.1234.tmp. That no
  // longer ends in .desktop, so a leftover is not read as an entry, and staying in the same folder
  // keeps the rename within one file system.
  temp += fmt::format(".{}.tmp", ::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << autostart_entry_text(executable_);
    out.flush();
    // The flush pushes buffered text out, so a full disk shows up here instead of in the
    // destructor, where it would be lost. A failed open lands here too, because the stream stays
    // failed through the write. errno is saved first, as closing and removing may overwrite it.
    if (!out) {
      int saved = errno;
      out.close();
      fs::remove(temp, ec);
      return std::unexpected(
          io_error("failed to write", temp, std::error_code(saved != 0 ? saved : EIO, std::generic_category())));
    }
  }
  fs::rename(temp, *path, ec);
  if (ec) {
    // The clean-up gets its own error code so that ec still holds the reason the rename failed.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(io_error("failed to write", *path, ec));
  }
  return {};
}

std::expected<void, AutostartError> StartAtLogin::disable() const {
  auto path = require_entry_path();
  if (!path) {
    return std::unexpected(path.error());
  }
  std::error_code ec;
  // A missing file makes remove return false without setting ec, which is why disabling twice
  // succeeds.
  fs::remove(*path, ec);
  if (ec) {
    return std::unexpected(io_error("failed to remove", *path, ec));
  }
  return {};
}

std::expected<bool, AutostartError> StartAtLogin::is_enabled() const {
  auto path = require_entry_path();
  if (!path) {
    return std::unexpected(path.error());
  }
  std::error_code ec;
  // exists() returns false both for a missing file and for a failed lookup, such as a folder
  // without search permission. Only ec tells them apart: the first means disabled, the second is
  // an error.
  if (!fs::exists(*path, ec)) {
    if (ec) {
      return std::unexpected(io_error("failed to read", *path, ec));
    }
    return false;
  }
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The input stream is tested, not the output one: a failed open marks it, whereas copying an
  // empty file marks only the string stream.
  if (!in) {
    return std::unexpected(io_error("failed to read", *path,
                                    std::error_code(errno != 0 ? errno : EIO, std::generic_category())));
  }
  const std::string content = text.str();
  // Absent keys count as switched on, so an entry containing neither of them is enabled.
  return !entry_sets(content, "Hidden", "true") && !entry_sets(content, "X-GNOME-Autostart-enabled", "false");
}

// The enabled key is written explicitly as true, so enabling again also undoes a switch-off that a
// desktop recorded in the old file.
std::string autostart_entry_text(const fs::path& executable) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Corvane\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      entry_string(exec_argument(executable.string())));
}

std::expected<void, std::string> set_autostart(const StartAtLogin& service, bool enabled) {
  return as_text(enabled ? service.enable() : service.disable());
}

std::expected<bool, std::string> is_autostart_enabled(const StartAtLogin& service) {
  return as_text(service.is_enabled());
}

// Decoding stops at the first failure, and the service pointer is dereferenced only once both
// steps have succeeded. A rejected request therefore leaves the entry as it was.
void invoke_set_autostart(AppHandle& app, Request& req) {
  Decoder d(app, req);
  StartAtLogin* service = nullptr;
  bool enabled = false;
  if (!d.state("app", service) || !d.arg("enabled", enabled)) {
    return d.reject();
  }
  answer(req, set_autostart(*service, enabled));
}

// Takes no arguments beyond the managed state, and reads the file afresh for each request.
void invoke_is_autostart_enabled(AppHandle& app, Request& req) {
  Decoder d(app, req);
  StartAtLogin* service = nullptr;
  if (!d.state("app", service)) {
    return d.reject();
  }
  answer(req, is_autostart_enabled(*service));
}

}  // namespace corvane::app
