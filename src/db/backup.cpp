/*
 * Writes, prunes, lists and deletes copies of the database, and stores how many to keep in a small
 * text file. create_backup names a copy from the clock and a fresh UUID, lets SQLite write it
 * under a temporary name, renames it and then prunes. It takes the retention as an argument, so a
 * caller that wants the stored value reads it first. is_backup_file_name decides in pruning,
 * listing and deletion alike which files count, so changing it changes what can be removed.
 */
#include "db/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/os_error.h"
#include "common/text.h"
#include "common/uuid.h"

namespace corvane::db {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kBackupNamePrefix = "corvane-";
constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::int64_t kMsPerDay = 86'400'000;

// A modification time as read by stat(2), comparable as a pair.
struct ModTime {
  // The defaulted comparison goes in declaration order, so seconds must stay ahead of nanoseconds
  // for the pruning sort to be chronological.
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  auto operator<=>(const ModTime&) const = default;
};

// The modification time of `path` (links followed), or none.
std::optional<ModTime> modification_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return ModTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                 static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Unlinks a file (never a folder); the errno on failure.
int remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

}  // namespace

std::string path_text(const fs::path& path) {
  const std::string& s = path.native();
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte, so that overlong forms,
    // surrogates and values above U+10FFFF count as ill-formed.
    int need = 0;
    // These bounds apply to the second byte only; later bytes may span 80 to BF. E0 needs at least
    // A0 to exclude overlong forms, and ED at most 9F to exclude surrogates.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c == 0xE0) {
      need = 2;
      lo = 0xA0;
    } else if (c == 0xED) {
      need = 2;
      hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
      need = 2;
    } else if (c == 0xF0) {
      need = 3;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      need = 3;
    } else if (c == 0xF4) {
      need = 3;
      hi = 0x8F;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (need > 0 && got < need && j < s.size()) {
      const auto b = static_cast<unsigned char>(s[j]);
      // The byte that breaks the sequence is not consumed but read again as a possible start. E2
      // 82 41 therefore gives one replacement character followed by "A".
      if (b < (got == 0 ? lo : 0x80) || b > (got == 0 ? hi : 0xBF)) break;
      ++j;
      ++got;
    }
    // A well-formed sequence is copied; the longest ill-formed start of one
    // becomes a single replacement character.
    if (need > 0 && got == need) {
      out.append(s, i, j - i);
    } else {
      // A byte that cannot start a sequence, such as 80 or C0, leaves need at 0 and is replaced
      // alone. Since j is at least i + 1, the loop moves forward even then.
      out.append(kReplacementCharacter);
    }
    i = j;
  }
  return out;
}

std::string backup_stamp(std::int64_t ms) {
  // Both the division and the remainder truncate toward zero, so a negative time would yield
  // negative clock fields.
  const std::int64_t days = ms / kMsPerDay;
  const std::int64_t in_day = (ms % kMsPerDay) / 1000;
  // Civil date from a day count (proleptic Gregorian), after H. Hinnant's
  // days-to-civil algorithm; eras of 400 years start on 1 March 0000.
  const std::int64_t z = days + 719468;
  // For 9 March 2026, days is 20521 and z is 739989, so era is 5 and doe is 9504. That gives yoe
  // 26, doy 8 and mp 0, hence day 9, month 3 and year 26 + 5 * 400 = 2026.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts a leap day at the end of the counted year. January
  // and February come out as 10 and 11 and belong to the next calendar year, hence the 1 added to
  // year below.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", year, month, day, in_day / 3600,
                     in_day / 60 % 60, in_day % 60);
}

bool is_backup_file_name(const fs::path& path) {
  if (!path.has_filename()) return false;
  const std::string name = path.filename().native();
  // Only the last extension counts, so a name ending in ".db.partial" fails here, as does a bare
  // ".db".
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "db") != 0) {
    return false;
  }
  return common::is_valid_utf8(name) && name.starts_with(kBackupNamePrefix);
}

std::string partial_backup_name(std::string_view backup_name) {
  return fmt::format(".{}{}", backup_name, kPartialSuffix);
}

bool is_partial_backup_name(std::string_view name) {
  // These literals repeat what partial_backup_name and create_backup put together; a change to
  // either name format has to be made here too.
  constexpr std::string_view kPrefix = ".corvane-";
  constexpr std::string_view kSuffix = ".db.partial";
  constexpr std::size_t kUuidLength = 36;
  constexpr std::size_t kDateDigits = 8;  // at least: a year of four digits or more, MMDD
  constexpr std::size_t kTimeDigits = 6;  // HHMMSS
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  std::string_view middle = name.substr(kPrefix.size());
  // Guarantees room for the suffix, the UUID and the dash before it, so the subtraction for the
  // UUID's start below cannot wrap around.
  if (middle.size() < kSuffix.size() + kUuidLength + 1) return false;
  middle.remove_suffix(kSuffix.size());
  // The UUID is cut off from the end by its fixed length because it contains dashes itself. What
  // remains is the stamp, whose single dash separates date from time.
  const std::string_view uuid = middle.substr(middle.size() - kUuidLength);
  middle.remove_suffix(kUuidLength);
  if (!common::is_canonical_uuid_text(uuid) || !middle.ends_with('-')) return false;
  middle.remove_suffix(1);
  const auto all_digits = [](std::string_view digits) {
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto dash = middle.find('-');
  return dash != std::string_view::npos && dash >= kDateDigits &&
         all_digits(middle.substr(0, dash)) && middle.size() - dash - 1 == kTimeDigits &&
         all_digits(middle.substr(dash + 1));
}

TextResult<fs::path> create_backup(sqlite::Connection& conn, const fs::path& backups_dir,
                                   std::uint64_t retention) {
  std::error_code ec;
  fs::create_directories(backups_dir, ec);
  if (ec) return std::unexpected(common::os_error_text(ec));

  const std::string name = fmt::format("corvane-{}-{}.db", backup_stamp(common::now_ms()),
                                       common::new_uuid_v4_text());
  const fs::path target = backups_dir / name;
  // VACUUM INTO leaves a partial file when the process dies mid-way; under a
  // name that fails the backup-name test such a file is never listed, pruned
  // in place of a good backup, or offered for a restore.
  const fs::path partial = backups_dir / partial_backup_name(name);
  // The path is bound as a parameter, so quotes in a folder name need no escaping.
  if (auto r = conn.execute("VACUUM INTO ?1", {path_text(partial)}); !r) {
    (void)remove_file(partial);
    return std::unexpected(r.error().to_string());
  }
  // Both names lie in the same folder, so the rename moves no data and the finished copy appears
  // under its backup name in one step.
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    // Saved first because the unlink in remove_file may overwrite errno.
    const int err = errno;
    (void)remove_file(partial);
    return std::unexpected(common::os_error_text(err));
  }

  fs::directory_iterator it(backups_dir, ec);
  if (ec) return std::unexpected(common::os_error_text(ec));
  std::vector<std::pair<fs::path, ModTime>> others;
  // A listing that fails part way is not reported; pruning then works with the backups gathered so
  // far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (!is_backup_file_name(p) || p.filename() == target.filename()) continue;
    // A file whose time cannot be read counts as dated at the epoch, so it is pruned ahead of
    // files with later times.
    others.emplace_back(p, modification_time(p).value_or(ModTime{}));
  }
  std::stable_sort(others.begin(), others.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  // The new backup always stays, also when older files carry future times:
  // it takes one of the kept places, the oldest others go.
  const std::uint64_t keep_others = retention == 0 ? 0 : retention - 1;
  // With a retention of 10 and 12 other backups, keep_others is 9 and the three oldest go. A
  // retention of 0 acts like 1; without that case the unsigned subtraction would wrap and nothing
  // would be pruned.
  for (std::size_t i = 0; others.size() - i > keep_others; ++i) {
    (void)remove_file(others[i].first);
  }
  return target;
}

TextResult<fs::path> backup_retention_path(const app::AppHandle& app) {
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  return *dir / kBackupsFolderName / kRetentionFileName;
}

std::uint64_t read_backup_retention(const app::AppHandle& app) {
  auto path = backup_retention_path(app);
  if (!path) return kDefaultBackupRetention;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return kDefaultBackupRetention;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !common::is_valid_utf8(text)) return kDefaultBackupRetention;
  std::string_view digits = common::trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // from_chars alone would take a second sign or stop early at a non-digit.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultBackupRetention;
  }
  std::uint64_t value = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits, such as 18446744073709551616, makes from_chars report an error
  // and so falls back to the default.
  if (err != std::errc() || end != digits.data() + digits.size() || value == 0) {
    return kDefaultBackupRetention;
  }
  return value;
}

TextResult<void> write_backup_retention(const app::AppHandle& app, std::uint64_t value) {
  auto path = backup_retention_path(app);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(common::os_error_text(ec));
  // Zero is raised to 1 because read_backup_retention treats a stored 0 as invalid and would
  // return the default of 10.
  const std::string text = std::to_string(std::max<std::uint64_t>(value, 1));
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(common::os_error_text(errno));
  const ssize_t written = ::write(fd, text.data(), text.size());
  // Captured before close, which may set errno itself; the value has meaning only when written is
  // negative.
  const int write_err = errno;
  const int closed = ::close(fd);
  const int close_err = errno;
  if (written != static_cast<ssize_t>(text.size())) {
    // A short write sets no errno, so EIO stands in for it.
    return std::unexpected(common::os_error_text(written < 0 ? write_err : EIO));
  }
  if (closed != 0) return std::unexpected(common::os_error_text(close_err));
  return {};
}

json::Value BackupFile::to_json() const {
  return json::Object{{"path", path}, {"filename", filename}, {"size", size},
                      {"modified_at", modified_at}};
}

std::optional<BackupFile> backup_file_entry(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  if (!path.has_filename()) return std::nullopt;
  BackupFile file;
  file.path = path_text(path);
  file.filename = path_text(path.filename());
  file.size = static_cast<std::uint64_t>(st.st_size);
  // Truncated to whole milliseconds: 1 s and 999,900,000 ns give 1999.
  file.modified_at = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  return file;
}

TextResult<std::vector<BackupFile>> list_backup_files(const fs::path& backups_dir) {
  std::error_code ec;
  // Anything that is not a readable folder, including a plain file of that name, also gives the
  // empty list.
  if (!fs::is_directory(backups_dir, ec)) return std::vector<BackupFile>{};
  fs::directory_iterator it(backups_dir, ec);
  if (ec) return std::unexpected(common::os_error_text(ec));
  std::vector<BackupFile> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (!is_backup_file_name(p)) continue;
    if (auto entry = backup_file_entry(p)) files.push_back(std::move(*entry));
  }
  std::stable_sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
    // Compares milliseconds, whereas pruning compares nanoseconds, so two backups from the same
    // millisecond tie here but not there.
    return a.modified_at > b.modified_at;
  });
  return files;
}

TextResult<void> delete_backup_file(const fs::path& backups_dir, const fs::path& requested) {
  std::error_code ec;
  const fs::path folder = fs::canonical(backups_dir, ec);
  if (ec) return std::unexpected(common::os_error_text(ec));
  // Resolving links and ".." first makes the parent comparison reliable. A link in the folder that
  // points elsewhere is refused, and one that points to another backup there deletes that backup,
  // not the link.
  const fs::path target = fs::canonical(requested, ec);
  if (ec) return std::unexpected(common::os_error_text(ec));
  if (!target.has_parent_path() || target.parent_path() != folder ||
      !is_backup_file_name(target)) {
    return std::unexpected(std::string(kDeleteOutsideText));
  }
  if (const int err = remove_file(target); err != 0) {
    return std::unexpected(common::os_error_text(err));
  }
  return {};
}

}  // namespace corvane::db
