// Files written out of the workspace: the `exports` folder of the
// application-data folder, its name rules, and the bodies of `write_export`,
// `save_export_binary` and `save_export_binary_as`. The caller builds the
// content; these only name, place and write it. Nothing here touches the
// database or takes a lock.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dialogs.h"

namespace corvane::import_export {

// Decoded byte content may be at most 50 MiB, that size included.
inline constexpr std::size_t kMaxExportBytes = 50 * 1024 * 1024;

inline constexpr const char* kEmptyFilenameText = "empty filename";
inline constexpr const char* kExportTooLargeText = "file too large (max 50 MB)";
inline constexpr const char* kNotLocalSaveText = "chosen save path is not a local file";
inline constexpr const char* kExportsFolder = "exports";

template <class T>
using TextResult = std::expected<T, std::string>;

// Each of " * / : < > ? \ | replaced by "_"; every other character (spaces,
// control characters, any script) kept, so the result never leaves the folder
// it is joined to.
std::string sanitize_export_file_name(std::string_view name);

// The name `write_export` and `save_export_binary` write under: sanitised,
// trimmed of Unicode white space at both ends, then of every "." at both ends
// (white space is not trimmed again). Error: "empty filename".
TextResult<std::string> folder_file_name(std::string_view name);

// The name of a workbook: sanitised, never trimmed nor refused; ".xlsx" is
// appended unless its ASCII-lower-cased form already ends with ".xlsx".
std::string workbook_file_name(std::string_view name);

// The extension of the last path component of `filename`: the text after its
// last ".", none when the component has no "." or only a leading one, and none
// when that text is empty.
std::optional<std::string> file_extension(std::string_view filename);

// `<app data>/exports`, created with any missing parents. Errors: the
// resolver's text, or the OS text when it cannot be created.
TextResult<std::filesystem::path> exports_folder(const app::AppHandle& app);

// Writes `content` to the folder-rule name inside `exports`, creating or
// replacing the file; answers the file's path as text.
TextResult<std::string> write_export(const app::AppHandle& app, std::string_view filename,
                                     std::string_view content);

// Decodes `data_base64` (the decoder's error texts), refuses more than
// kMaxExportBytes, then writes like write_export.
TextResult<std::string> save_export_binary(const app::AppHandle& app, std::string_view filename,
                                           std::string_view data_base64);

// Decodes and checks the bytes, asks `dialogs` for a place with `filename` as
// the suggested name (and a filter of its extension), and writes the bytes
// there on the asynchronous pool. `done` receives the chosen path as text,
// none when the dialog was cancelled (nothing written), or the error text;
// it is called exactly once, possibly before this returns, on a thread of the
// pool or the caller's. REQUIRES: `app` and `dialogs` outlive the call.
void save_export_binary_as(app::AppHandle& app, app::Dialogs& dialogs, std::string_view filename,
                           std::string_view data_base64,
                           std::function<void(TextResult<std::optional<std::string>>)> done);

// The save dialog save_export_binary_as opens for `filename`: the name as
// given, with a filter named by the extension in ASCII upper case whose one
// pattern is the extension in ASCII lower case.
app::SaveDialog export_save_dialog(std::string_view filename);

}  // namespace corvane::import_export
