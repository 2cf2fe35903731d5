// The path gate: the back end touches the user's disk only inside the folders
// and files the user linked (recorded in `linked-folders.txt` in the app-data
// folder) and inside the installed-plugins folder.
//
// Nothing is cached: every call reads the file again and canonicalises every
// entry, so a revocation or a deleted folder counts at the next check. Each
// change (register, revoke) reads, changes and replaces the file under one
// process-wide mutex, and the new text is renamed over the old one, so a
// concurrent change or a crash never loses or half-writes the list. Any
// thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app_handle.h"

namespace corvane::files {

inline constexpr std::string_view kLinkedFoldersFile = "linked-folders.txt";
inline constexpr std::string_view kPluginsFolder = "plugins";
inline constexpr const char* kOutsideLinkedText = "path is outside every folder you have linked";

// The canonical entries of `linked-folders.txt`, in file order: lines split at
// "\n" (a "\r" before it dropped), trimmed, empty ones skipped, and entries
// that no longer canonicalise left out. Never fails: no app-data folder, no
// file, an unreadable file or one that is not UTF-8 give an empty list.
std::vector<std::filesystem::path> load_linked_folders(const app::AppHandle& app);

// Adds `canonical` (REQUIRES: canonical) unless an equal entry is linked
// already, in which case the file is not touched. Rewrites the whole file
// with the current canonical entries. Errors: the text of
// resolve_app_data_dir, or the OS error text of creating the folder or
// writing the file.
std::expected<void, std::string> register_linked_path(const app::AppHandle& app,
                                                      const std::filesystem::path& canonical);

// The canonical plugins folder, or none when the app-data folder cannot be
// located or the folder does not exist.
std::optional<std::filesystem::path> plugins_dir(const app::AppHandle& app);

// The canonical form of `path` when it lies inside (or is) a linked entry or
// the plugins folder, compared component by component after symlinks are
// resolved. Errors: "cannot access {path}: {os error}" ({path} as received)
// and "path is outside every folder you have linked".
std::expected<std::filesystem::path, std::string> resolve_linked_path(const app::AppHandle& app,
                                                                      std::string_view path);

// As resolve_linked_path, and the result must be a folder ("{path} is not a
// directory") or a regular file ("{path} is not a file"), links followed.
std::expected<std::filesystem::path, std::string> require_linked_dir(const app::AppHandle& app,
                                                                     std::string_view path);
std::expected<std::filesystem::path, std::string> require_linked_file(const app::AppHandle& app,
                                                                      std::string_view path);

// The platform's canonical form of `path` (realpath: it must exist; links
// resolved, absolute), or the OS error.
std::expected<std::filesystem::path, std::error_code> canonicalize(const std::filesystem::path& path);

// Whether `path` equals `root` or lies below it, component by component
// (so "/tmp/data" does not contain "/tmp/database"). Both are compared as
// given; callers pass canonical paths.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The text form of a path: its bytes as UTF-8, each invalid sequence replaced
// by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// `bytes` as UTF-8 with each maximal invalid subsequence replaced by one
// U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The same, reusing the text's storage when it is well-formed already.
std::string lossy_utf8_reusing(std::string&& bytes);
// Whether lossy_utf8 would give `bytes` back unchanged.
bool well_formed_utf8(std::string_view bytes);

// The two commands' bodies: the texts of the linked entries (never fails);
// and the texts of the entries that remain after every entry whose text
// equals `path` byte for byte is dropped and the file rewritten (errors: the
// text of resolve_app_data_dir or the OS error text of the write).
std::vector<std::string> list_granted_folders(const app::AppHandle& app);
std::expected<std::vector<std::string>, std::string> revoke_granted_folder(const app::AppHandle& app,
                                                                           std::string_view path);

}  // namespace corvane::files
