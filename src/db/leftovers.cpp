/*
 * Deletes files by scanning the direct entries of a folder and testing each bare file name with a
 * predicate passed in as a function pointer. The same scan runs for two folders, each paired with
 * its own name test. Nothing is returned to the caller, so a failed removal shows only on stderr
 * and the scan goes on.
 */
#include "db/leftovers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/os_error.h"
#include "db/backup.h"
#include "db/restore.h"

namespace corvane::db {
namespace fs = std::filesystem;

namespace {

void remove_matching(const fs::path& folder, bool (*matches)(std::string_view)) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    if (!matches(path.filename().native())) continue;
    // The entry itself, links not followed: a link named like a leftover is
    // not one, and is left.
    std::error_code status_ec;
    if (fs::symlink_status(path, status_ec).type() != fs::file_type::regular) continue;
    if (::unlink(path.c_str()) != 0) {
      // Saved at once, because the formatting below may overwrite errno.
      const int err = errno;
      std::fprintf(stderr, "%s\n",
                   fmt::format("could not remove leftover file {}: {}", path_text(path),
                               common::os_error_text(err))
                       .c_str());
      continue;
    }
    std::fprintf(stderr, "%s\n", fmt::format("removed leftover file: {}", path_text(path)).c_str());
  }
}

}  // namespace

void remove_interrupted_leftovers(const fs::path& app_data_dir) {
  remove_matching(app_data_dir, is_restore_staging_name);
  remove_matching(app_data_dir / kBackupsFolderName, is_partial_backup_name);
}

}  // namespace corvane::db
