// Installing plugin packages: a ZIP archive with a root "plugin.json" becomes
// an immutable version folder "<app-data>/plugins/{id}/versions/{version}".
//
// Every check runs on the archive's central directory and on the entries read
// into memory, before the first folder is made, so a refused package writes
// nothing. Nothing in the archive decides a mode or a link: files become plain
// files (0644), folders 0755, and a link entry a plain file holding its target
// text. Files are written with O_EXCL|O_NOFOLLOW into a fresh staging folder
// beside the version folders, which is renamed into place without ever
// replacing anything; a failed install removes its staging folder.
//
// No lock is taken; the commands run on the main thread one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/states.h"
#include "common/json.h"
#include "extensions/plugin_names.h"

namespace corvane::extensions {

inline constexpr std::size_t kMaxPackageEntries = 1000;
inline constexpr std::uint64_t kMaxPackageEntryBytes = 10'485'760;  // 10 MiB
inline constexpr std::uint64_t kMaxPackageBytes = 52'428'800;       // 50 MiB

// What an install answers: the manifest's id and version, the version
// folder's path as text, and the manifest file's bytes as text (invalid
// UTF-8 replaced by U+FFFD).
struct PluginInstallResult {
  std::string plugin_id;
  std::string version;
  std::string install_path;
  std::string manifest;

  // Keys in this order: plugin_id, version, install_path, manifest.
  json::Value to_json() const;
};

// A package to install: a file on disk, or bytes in memory (read in place
// through libzip's buffer source, never copied to a temporary file).
using PackageSource = std::variant<std::filesystem::path, std::span<const unsigned char>>;

// The whole pipeline. Errors (each the exact text a command answers):
// "cannot open plugin package: {e}", "invalid plugin ZIP: {e}", "plugin
// package has too many entries (max 1000)", "cannot read plugin ZIP entry:
// {e}", "unsafe or duplicate plugin ZIP path: {path}", "plugin package exceeds
// the local size limit", "cannot extract plugin ZIP entry: {e}", "plugin
// package has no root-level plugin.json", "plugin.json is not valid JSON: {e}",
// "plugin.json has no id", "plugin.json has no version", "a theme pack cannot
// contain code (entry)", "plugin.json has no entry", "plugin.json contains an
// unsafe id, version or entry path", the theme-pack texts (theme_pack.h),
// "package plugin.json id {id} does not match the signed manifest id
// {expected}", "package plugin.json version {version} does not match the
// signed manifest version {expected}", "plugin entry is missing from package:
// {entry}", "cannot create plugin directory: {e}", "plugin version is already
// installed: {id}@{version}", "cannot create plugin staging directory: {e}",
// "cannot commit plugin package: {e}".
std::expected<PluginInstallResult, std::string> install_plugin_package(
    const std::filesystem::path& app_data_dir, const PackageSource& package,
    const std::optional<std::string>& expected_id, const std::optional<std::string>& expected_version);

// Writes `entries` below the fresh folder `staging` and renames it to `final`
// (which must not exist). Stops at the first failure with the OS error text;
// the caller removes the staging folder then.
std::expected<void, std::string> commit_plugin_files(const std::vector<PackageEntry>& entries,
                                                     const std::filesystem::path& staging,
                                                     const std::filesystem::path& final_folder);

// With package bytes whose SHA-256 is among the recorded digests: the
// result's (id, version, install path) becomes an official install. In every
// other case (no bytes, digest not recorded) that triple is removed. Digests
// are never removed. REQUIRES: the caller holds OfficialInstalls' lock.
void mark_official_install(app::OfficialInstallSets& sets, std::optional<std::span<const unsigned char>> package,
                           const PluginInstallResult& result);

// The SHA-256 of the file at `path` as 64 lower-case hexadecimal digits, read
// as a stream; "cannot read plugin package: {e}" when it cannot be read.
std::expected<std::string, std::string> hash_plugin_package_file(const std::filesystem::path& path);

}  // namespace corvane::extensions
