// Command-table entries of the backup, retention and restore commands:
// backup_database, get_backup_retention, set_backup_retention,
// backups_directory, delete_backup, list_backups, open_backups_directory,
// restore_database.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::db {

std::span<const app::CommandEntry> backup_commands();

}  // namespace corvane::db
