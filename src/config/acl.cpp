/*
 * Expands the main window's capability into a lookup table and answers permission questions from
 * it. Starting from the capability's identifiers, the resolver follows included permissions and
 * records command grants and opener URL patterns. Command checks look up the full command name and
 * compare the window label with each grant, while opener checks test a URL against the deny and
 * allow patterns; both use the same wildcard matcher. The overloads without a table argument share
 * one table, built on first use and constant afterwards.
 */
#include <array>

#include "config/config.h"

namespace corvane::config {
namespace {

// A permission of a shell plugin's manifest, written with its manifest's
// identifier ("core:event:default"). It either grants commands of one group,
// lists further permissions, or carries the opener's URL scope.
struct Permission {
  std::string_view id;
  // Becomes the part of the command name between "plugin:" and "|". It stays empty for a
  // permission that only includes others.
  std::string_view group;
  std::span<const std::string_view> commands;
  // Identifiers of other entries in kPermissions, resolved recursively. They must not form a
  // cycle, because the resolver keeps no record of what it has visited.
  std::span<const std::string_view> includes;
  std::span<const std::string_view> opener_urls;
};

constexpr std::array<std::string_view, 8> kApp = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener",
    "supports_multiple_windows", "version", "shell_version"};
constexpr std::array<std::string_view, 4> kEvent = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> kImage = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::array<std::string_view, 22> kMenu = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::array<std::string_view, 8> kPath = {"basename", "dirname", "extname", "is_absolute",
                                                   "join", "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 1> kResources = {"close"};
constexpr std::array<std::string_view, 12> kTray = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
constexpr std::array<std::string_view, 4> kWebview = {"get_all_webviews", "internal_toggle_devtools",
                                                      "webview_position", "webview_size"};
constexpr std::array<std::string_view, 1> kWebviewZoom = {"set_webview_zoom"};
constexpr std::array<std::string_view, 28> kWindow = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
    "title"};
constexpr std::array<std::string_view, 3> kDialog = {"message", "open", "save"};
constexpr std::array<std::string_view, 2> kOpener = {"open_url", "reveal_item_in_dir"};
constexpr std::array<std::string_view, 4> kOpenerUrls = {"mailto:*", "tel:*", "http://*", "https://*"};

constexpr std::array<std::string_view, 9> kCoreDefault = {
    "core:path:default", "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default"};
constexpr std::array<std::string_view, 1> kOpenerDefaultIncludes = {"opener:allow-default-urls"};

// Every identifier used in a capability or an include list needs an entry here. A misspelt one is
// skipped silently when the table is built, and its commands then end up refused.
constexpr std::array<Permission, 14> kPermissions = {{
    {"core:default", "", {}, kCoreDefault, {}},
    {"core:app:default", "app", kApp, {}, {}},
    {"core:event:default", "event", kEvent, {}, {}},
    {"core:image:default", "image", kImage, {}, {}},
    {"core:menu:default", "menu", kMenu, {}, {}},
    {"core:path:default", "path", kPath, {}, {}},
    {"core:resources:default", "resources", kResources, {}, {}},
    {"core:tray:default", "tray", kTray, {}, {}},
    {"core:webview:default", "webview", kWebview, {}, {}},
    {"core:webview:allow-set-webview-zoom", "webview", kWebviewZoom, {}, {}},
    {"core:window:default", "window", kWindow, {}, {}},
    {"dialog:default", "dialog", kDialog, {}, {}},
    {"opener:default", "opener", kOpener, kOpenerDefaultIncludes, {}},
    {"opener:allow-default-urls", "opener", {}, {}, kOpenerUrls},
}};

// The one capability: window "main", the app's own pages.
constexpr std::array<std::string_view, 4> kMainCapability = {
    "core:default", "core:webview:allow-set-webview-zoom", "dialog:default", "opener:default"};

// The result points into the static array and stays valid for the life of the program; null means
// that no entry has this identifier.
const Permission* find_permission(std::string_view id) {
  for (const Permission& p : kPermissions) {
    if (p.id == id) {
      return &p;
    }
  }
  return nullptr;
}

// Adds everything that `id` grants, directly or through its includes, to `table`. For
// "core:default" there are no commands of its own, so all its grants come from the recursive
// calls.
void resolve(std::string_view id, PermissionTable& table) {
  const Permission* p = find_permission(id);
  if (p == nullptr) {
    return;
  }
  for (std::string_view command : p->commands) {
    // Group "event" and command "emit" give "plugin:event|emit", the exact key that acl_allows
    // looks up.
    std::string name = "plugin:";
    name.append(p->group).append("|").append(command);
    std::vector<Grant>& grants = table.allowed[name];
    // A command reached through two permissions still gets a single grant. URL patterns below have
    // no such check, so a permission resolved twice would list them twice.
    if (grants.empty()) {
      grants.push_back(Grant{true, std::string(kMainWindowLabel)});
    }
  }
  for (std::string_view url : p->opener_urls) {
    table.opener_allow.emplace_back(url);
  }
  for (std::string_view inner : p->includes) {
    resolve(inner, table);
  }
}

constexpr std::string_view kShellPrefix = "plugin:";

}  // namespace

PermissionTable build_permission_table() {
  PermissionTable table;
  for (std::string_view id : kMainCapability) {
    resolve(id, table);
  }
  return table;
}

const PermissionTable& permission_table() {
  // Initialisation of a local static runs once even when several threads arrive together, and
  // later callers only read the table.
  static const PermissionTable table = build_permission_table();
  return table;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one back-track point: the last "*" seen.
  std::size_t p = 0;
  std::size_t t = 0;
  // Position of the last "*" in the pattern, npos until one is seen. `resume` is the text position
  // where the run it stands for currently ends.
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; later mismatches make its run longer.
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The star takes one more character and matching restarts just after it. With "*ab" and
      // "aab", the first "a" matches but "b" meets the second "a"; the star then takes the first
      // "a" and "ab" matches the rest. Earlier stars need no retry, because the last one can
      // absorb whatever they could have.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // Stars left over match the empty rest, so "mailto:*" accepts "mailto:" alone. Any other
  // leftover character means that the text was too short.
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool acl_allows(const PermissionTable& table, std::string_view window_label, std::string_view command,
                bool app_page) {
  if (!app_page) {
    // Every grant is for local pages only.
    return false;
  }
  if (!command.starts_with(kShellPrefix)) {
    return true;
  }
  // The map's std::less<> comparator lets a string_view be looked up without building a
  // std::string.
  auto it = table.allowed.find(command);
  if (it == table.allowed.end()) {
    return false;
  }
  for (const Grant& grant : it->second) {
    if (grant.local && wildcard_match(grant.window_pattern, window_label)) {
      return true;
    }
  }
  return false;
}

bool acl_allows(std::string_view window_label, std::string_view command, bool app_page) {
  return acl_allows(permission_table(), window_label, command, app_page);
}

std::string acl_refusal_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

std::expected<void, std::string> opener_allows(const PermissionTable& table, std::string_view url,
                                                std::optional<std::string_view> with) {
  // An empty list matches nothing: an empty deny list refuses no URL, and an empty allow list
  // permits none.
  auto matches = [url](const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
      if (wildcard_match(pattern, url)) {
        return true;
      }
    }
    return false;
  };
  // A deny match outweighs any allow match. `with` is tested for presence and not content, so even
  // an empty program name leads to refusal.
  if (!matches(table.opener_deny) && matches(table.opener_allow) && !with) {
    return {};
  }
  std::string text = "Not allowed to open url ";
  text.append(url);
  if (with) {
    text.append(" with ").append(*with);
  }
  return std::unexpected(std::move(text));
}

std::expected<void, std::string> opener_allows(std::string_view url, std::optional<std::string_view> with) {
  return opener_allows(permission_table(), url, with);
}

}  // namespace corvane::config
