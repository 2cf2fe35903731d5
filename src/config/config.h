// The built-in configuration: everything the shell needs to start, fixed at
// build time and read nothing from outside the program. The shell builds the
// context once (generate_context) and owns it afterwards; every function here
// is pure and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

// ---------------------------------------------------------------------------
// Embedded interface files

// One file of the interface build: its key ("/" + path inside the build
// folder, exact case) and one complete brotli stream of its bytes.
struct EmbeddedEntry {
  std::string_view path;
  std::span<const std::uint8_t> data;
};

// The script hashes of one page beyond those that every page carries.
struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// The table of embedded files. All members point at static data; the table is
// immutable and needs no lock.
struct EmbeddedTable {
  // REQUIRES: sorted by path, bytewise, each path once.
  std::span<const EmbeddedEntry> files;
  // "'sha256-<base64>'" of every ".js" file, one each, in the order of the
  // build folder's listing with paths compared in upper case.
  std::span<const std::string_view> script_hashes;
  // REQUIRES: sorted by page, bytewise.
  std::span<const PageHashes> page_hashes;
};

// The table generated from ui/dist by scripts/embed. Defined only in the
// `corvane` executable (the generated source); the core library and its tests
// never call it.
const EmbeddedTable& built_in_embedded_table();

// A file answered by the app's own page protocol.
struct EmbeddedFile {
  std::string path;                // the key that answered, e.g. "/index.html"
  std::string bytes;               // decompressed
  std::string mime;                // the Content-Type value
  std::optional<std::string> csp;  // the Content-Security-Policy header; set for HTML files
};

// The bytes of the file with exactly this key, newly decompressed; none when
// the key is not in the table or its stream does not decode.
std::optional<std::string> read_embedded(const EmbeddedTable& table, std::string_view key);

// The hashes for a page: every script hash, then those of the page's own
// entry (none when it has no entry).
std::vector<std::string_view> page_script_hashes(const EmbeddedTable& table, std::string_view page);

// Answers a request of the app's page protocol (corvane://app/<path>).
// `request_path` is the URL's path as received, still percent-encoded,
// without query or fragment ("" and "/" both mean the page). Tries the path,
// the path + ".html", the path + "/index.html" and "index.html", in that order,
// and returns the first that the table answers, with its content type (from
// the percent-decoded path) and, for HTML, the policy header with the page's
// script hashes. None when even the page is missing.
std::optional<EmbeddedFile> lookup_embedded(const EmbeddedTable& table, std::string_view request_path);

// The content type for served bytes: by signature (HTML, the common image,
// video and font formats) unless the requested path ends ".svg"; else by the
// requested path's extension: html, js, css, svg, and "text/html" for anything
// else (plain text included).
std::string embedded_mime(std::string_view requested_path, std::string_view bytes);

// ---------------------------------------------------------------------------
// Content-security policy

// The policy of the built-in configuration, one line, as it stands.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' plugin: http://plugin.localhost; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: http://asset.localhost; "
    "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* "
    "http://127.0.0.1:*; form-action 'none'";

// The policy served with an HTML page: kContentSecurityPolicy with the hashes
// appended to script-src, "asset:" appended to connect-src (media is fetched
// and played from blob: URLs here) and a "media-src blob:" directive.
std::string served_policy(std::span<const std::string_view> script_hashes);

// ---------------------------------------------------------------------------
// Capability of the main window

inline constexpr std::string_view kMainWindowLabel = "main";

// One grant of a shell command: local pages only, windows matching the
// pattern (exact label or "*" wildcards).
struct Grant {
  bool local = true;
  std::string window_pattern;
};

// The resolved table: full command name ("plugin:{group}|{command}") to its
// grants. Denied commands and command scopes are empty.
struct PermissionTable {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  // The opener's global scope: URL wildcard patterns ("*" = any run of
  // characters, case-sensitive); the deny list is empty.
  std::vector<std::string> opener_allow;
  std::vector<std::string> opener_deny;
};

// The table of `main_capability`, resolved from the permission sets: 98
// commands granted to window "main" for the app's own pages.
PermissionTable build_permission_table();

// The table built once for the process (build_permission_table).
const PermissionTable& permission_table();

// Whether a request naming `command` from window `window_label` may run.
// `app_page` says the request comes from one of the app's own pages
// (corvane://app/...). Program commands (no "plugin:" prefix) from an app
// page always pass; everything else needs a grant. Nothing passes from a page
// that is not the app's own.
bool acl_allows(const PermissionTable& table, std::string_view window_label, std::string_view command,
                bool app_page);
bool acl_allows(std::string_view window_label, std::string_view command, bool app_page);

// "Command {name} not allowed by ACL"
std::string acl_refusal_text(std::string_view command);

// Whether the opener may hand `url` to the system: no deny entry matches, an
// allow entry matches, and no program (`with`) is named. The error is
// "Not allowed to open url {url}" (+ " with {program}").
std::expected<void, std::string> opener_allows(const PermissionTable& table, std::string_view url,
                                                std::optional<std::string_view> with = std::nullopt);
std::expected<void, std::string> opener_allows(std::string_view url,
                                                std::optional<std::string_view> with = std::nullopt);

// Whether `text` as a whole matches `pattern`, "*" standing for any run of
// characters; case-sensitive.
bool wildcard_match(std::string_view pattern, std::string_view text);

// ---------------------------------------------------------------------------
// The built-in configuration and the application context

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // key-less name of the page in the embedded files
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windows_install_mode;
};

struct SemVer {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct BuiltInConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // exactly one, "main"
  std::string csp;                    // kContentSecurityPolicy
  std::vector<std::string> asset_scope;  // {"$APPDATA/media/**"}
  std::string frontend_dist;
  std::vector<std::string> icons;
  UpdaterConfig updater;
};

inline constexpr int kIconSize = 32;
inline constexpr std::size_t kIconBytes = kIconSize * kIconSize * 4;

// The default window icon: 32 by 32 RGBA, top row first (static data).
std::span<const std::uint8_t, kIconBytes> default_window_icon();

struct AppContext {
  BuiltInConfig config;
  EmbeddedTable assets;  // points at static data
  PackageInfo package;
  PermissionTable permissions;
  std::span<const std::uint8_t, kIconBytes> icon;
};

// Builds the context; every text is allocated afresh, the file data and the
// icon stay where they are. The only check is the version parse, which cannot
// fail on the built-in text; an error is start-up's "context failed" case
// (one stderr line, exit 101).
std::expected<AppContext, std::string> generate_context(const EmbeddedTable& assets);

// "x.y.z" with decimal parts, or none.
std::optional<SemVer> parse_semver(std::string_view text);

// ---------------------------------------------------------------------------
// Interface language and browser arguments

// The name of the interface-language file in the app-data folder.
inline constexpr std::string_view kUiLanguageFile = "ui-language";
// The variable the browser-argument rule computes.
inline constexpr const char* kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The accepted tag of the file's content: trimmed (Unicode white space), 1 to
// 16 bytes of ASCII letters, digits and "-"; exactly "en" widens to "en-US".
// None for invalid UTF-8 or any other content.
std::optional<std::string> accepted_language_tag(std::string_view file_content);

// The tag read from `<app_data_dir>/ui-language`; none when the file is
// missing, unreadable or not accepted.
std::optional<std::string> read_ui_language(const std::filesystem::path& app_data_dir);

// The new value of the browser-arguments variable for `tag`: the inherited
// value (even empty) or, when it was unset or not valid UTF-8, the defaults;
// then " --accept-lang={tag}". Without a tag the caller leaves the variable
// exactly as inherited.
std::string browser_arguments(std::optional<std::string_view> inherited, std::string_view tag);

}  // namespace corvane::config
