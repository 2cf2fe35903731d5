/*
 * Answers requests for plugin scripts by turning a URL path into a canonical file path, checking
 * its extension and its place on disk, and sending back the file's bytes. A request is first tried
 * against the plugins folder alone. Only when that fails for lying outside the roots are the
 * registered install paths fetched from the database and the whole resolution run again. The state
 * lock is held just for that fetch, so no script is read from disk under it.
 */
#include "extensions/plugin_scheme.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/states.h"
#include "common/os_error.h"
#include "extensions/plugin_registry_rows.h"
#include "files/path_gate.h"

namespace corvane::extensions {
namespace {

// Doubles as a signal: handle_plugin_scheme_request compares the error with this text to decide
// whether to try the registry, so both places must use the one constant.
constexpr std::string_view kOutsideInstalledText = "plugin scripts must live inside an installed plugin";

// The extension as the text after the last "." of the final component; a
// name whose only "." is its first character has none.
std::string extension_of(const std::filesystem::path& path) {
  // For example "a.b.mjs" gives "mjs", while ".js" and "main." both give an empty text. Case is
  // kept, so "JS" does not match "js" later.
  std::string name = path.filename().native();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return {};
  }
  return name.substr(dot + 1);
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(common::os_error_text(errno));
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal that interrupts the read is no failure; the read is tried again.
      if (errno == EINTR) {
        continue;
      }
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(common::os_error_text(err));
    }
    if (n == 0) {
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::vector<std::string> registered_install_paths(app::AppHandle& app) {
  std::vector<std::string> paths;
  auto* state = app.try_state<app::AppState>();
  // No state or an unreadable registry yields no paths, which leaves the caller's second try with
  // the plugins folder alone.
  if (state == nullptr) {
    return paths;
  }
  // A poisoned lock is used anyway: the registry is only read.
  auto db = state->db.lock();
  auto rows = list_plugin_registry_rows(**db);
  if (!rows) {
    return paths;
  }
  for (auto& row : *rows) {
    paths.push_back(std::move(row.install_path));
  }
  return paths;
}

}  // namespace

files::SchemeResponse plugin_scheme_response(int status, std::string_view content_type, std::string body) {
  files::SchemeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", std::string(content_type)},
               {"Access-Control-Allow-Origin", "*"},
               {"Cache-Control", "no-store"}};
  r.body = std::move(body);
  return r;
}

std::expected<std::filesystem::path, std::string> resolve_plugin_script_path(
    const app::AppHandle& app, std::string_view decoded_path, const std::vector<std::string>& install_paths) {
  auto canonical = files::resolve_linked_path(app, decoded_path);
  if (!canonical) {
    return canonical;
  }
  std::string ext = extension_of(*canonical);
  if (ext != "js" && ext != "mjs") {
    return std::unexpected(std::string("plugin scripts must be .js or .mjs"));
  }
  std::vector<std::filesystem::path> roots;
  if (auto plugins = files::plugins_dir(app)) {
    roots.push_back(std::move(*plugins));
  }
  for (const std::string& install : install_paths) {
    // An install path that cannot be canonicalized is left out, so one missing folder does not
    // block the scripts of other plugins.
    if (auto root = files::canonicalize(std::filesystem::path(install))) {
      roots.push_back(std::move(*root));
    }
  }
  for (const auto& root : roots) {
    if (files::path_within(*canonical, root)) {
      return canonical;
    }
  }
  return std::unexpected(std::string(kOutsideInstalledText));
}

files::SchemeResponse handle_plugin_scheme_request(app::AppHandle& app, std::string_view method,
                                                   std::string_view url_path) {
  if (method == "OPTIONS") {
    return plugin_scheme_response(204, "text/plain", "");
  }
  std::string path = files::decode_scheme_path(url_path);
  // Most scripts lie in the plugins folder: the registry is read only for
  // those that do not.
  auto resolved = resolve_plugin_script_path(app, path, {});
  // Other refusals, such as a wrong extension, would not change with more roots, so they skip the
  // database.
  if (!resolved && resolved.error() == kOutsideInstalledText) {
    resolved = resolve_plugin_script_path(app, path, registered_install_paths(app));
  }
  if (!resolved) {
    std::fprintf(stderr, "plugin scheme refused %s: %s\n", path.c_str(), resolved.error().c_str());
    return plugin_scheme_response(403, "text/plain", resolved.error() + "\npath: " + path);
  }
  auto bytes = read_file(*resolved);
  if (!bytes) {
    std::fprintf(stderr, "plugin scheme could not read %s: %s\n", files::path_text(*resolved).c_str(),
                 bytes.error().c_str());
    return plugin_scheme_response(404, "text/plain", bytes.error());
  }
  return plugin_scheme_response(200, "text/javascript", std::move(*bytes));
}

}  // namespace corvane::extensions
