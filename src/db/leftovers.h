// Files that a backup or a restore cut short (the process killed mid-way)
// leaves behind: a partial backup in the backups folder and a restore's staged
// copy beside the live database. Neither is ever used again, so setup removes
// them at start-up.
#pragma once

#include <filesystem>

namespace corvane::db {

// Removes from `app_data_dir` every regular file named as a restore's staged
// copy (is_restore_staging_name) and from its `backups` folder every regular
// file named as a partial backup (is_partial_backup_name). Nothing else is
// touched: not other names, not links (never followed), not folders, not
// subfolders. Writes one stderr line per file removed ("removed leftover file:
// {path}") and one per removal that failed ("could not remove leftover file
// {path}: {error}"). A folder that is missing or cannot be listed is passed
// over. Call before anything can be writing such a file (setup, before the
// database is opened).
void remove_interrupted_leftovers(const std::filesystem::path& app_data_dir);

}  // namespace corvane::db
