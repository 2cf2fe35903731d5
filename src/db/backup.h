// Backups of the workspace database: full compacted copies in the folder
// `backups` of the application-data folder, the retention that limits how many
// are kept, and the listing and deletion that the interface offers.
//
// Errors are texts: the SQLite error's text, or the operating system's message
// with its code ("{message} (os error {n})"), or one of the texts below.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::db {

inline constexpr const char* kBackupsFolderName = "backups";
inline constexpr const char* kRetentionFileName = "retention.txt";
inline constexpr const char* kDatabaseFileName = "corvane.db";
inline constexpr std::uint64_t kDefaultBackupRetention = 10;

inline constexpr const char* kDeleteOutsideText =
    "refusing to delete a file outside the backups folder";

template <class T>
using TextResult = std::expected<T, std::string>;

// The path as UTF-8 text; every ill-formed part becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The stamp of a backup name for `ms` milliseconds since the Unix epoch, in
// UTC: year (at least four digits), month, day, "-", hour, minute, second,
// e.g. "20260309-070503". REQUIRES: ms >= 0.
std::string backup_stamp(std::int64_t ms);

// Whether the final component of `path` names a backup: its extension (after
// the last ".", a name that only begins with "." has none) is exactly "db",
// the component is valid UTF-8 and begins with "corvane-". Looks at the name
// only.
bool is_backup_file_name(const std::filesystem::path& path);

// The name under which create_backup writes the backup `backup_name` until it
// is complete: "." + backup_name + ".partial".
std::string partial_backup_name(std::string_view backup_name);

// Whether `name` is exactly such a name for a backup name that create_backup
// makes: ".corvane-{stamp}-{uuid}.db.partial", the stamp eight or more digits,
// "-" and six digits, the UUID in canonical lower-case form.
bool is_partial_backup_name(std::string_view name);

// Writes a backup of `conn` into `backups_dir` (created with its parents when
// missing) as "corvane-{stamp}-{uuid}.db" and then prunes the folder down to
// `retention` backups, the new one included. The backup is written under a
// name that is no backup name and renamed into place once complete, so an
// interrupted run never leaves a partial file under a backup name. Pruning
// removes the least recently modified backups first (equal times: in listing
// order) and never the new one; a failed removal is ignored.
// Returns the new backup's path, or the error: the folder's creation, the
// SQLite error of "VACUUM INTO" (nothing pruned, nothing left behind), the
// rename, or the folder's listing (the new backup then stays, unpruned).
// REQUIRES: the caller holds the lock that guards `conn`.
TextResult<std::filesystem::path> create_backup(sqlite::Connection& conn,
                                                const std::filesystem::path& backups_dir,
                                                std::uint64_t retention);

// `retention.txt` in the backups folder, or the application-data folder's
// resolution error. Creates nothing.
TextResult<std::filesystem::path> backup_retention_path(const app::AppHandle& app);

// The retention stored in `retention.txt`: its text, trimmed of white space,
// as an unsigned 64-bit decimal with at most one leading "+". A missing,
// unreadable or non-UTF-8 file, anything else, and 0 all give 10. Never fails.
std::uint64_t read_backup_retention(const app::AppHandle& app);

// Stores max(value, 1) as bare decimal digits in `retention.txt`, creating the
// backups folder when missing.
TextResult<void> write_backup_retention(const app::AppHandle& app, std::uint64_t value);

// One listed backup; serialised with the keys in this order.
struct BackupFile {
  std::string path;
  std::string filename;
  std::uint64_t size = 0;
  std::int64_t modified_at = 0;  // milliseconds since the Unix epoch, truncated

  json::Value to_json() const;
};

// The record of one path (metadata read through links), or none when the
// metadata cannot be read, the modification time lies before the epoch, or
// the path has no final component.
std::optional<BackupFile> backup_file_entry(const std::filesystem::path& path);

// The backups in `backups_dir`, newest first (a stable sort: equal times keep
// the listing order). A folder that does not exist gives an empty list and is
// not created; entries that cannot be read are skipped. Error: the listing
// could not be opened.
TextResult<std::vector<BackupFile>> list_backup_files(const std::filesystem::path& backups_dir);

// Deletes `requested` when its canonical form lies directly in the canonical
// `backups_dir` and names a backup; otherwise kDeleteOutsideText. Errors of
// resolving either path (a missing file, for one) and of the deletion are the
// operating system's; a folder is never deleted. On failure nothing changes.
TextResult<void> delete_backup_file(const std::filesystem::path& backups_dir,
                                    const std::filesystem::path& requested);

}  // namespace corvane::db
