/*
 * Unpacks a staged ZIP package and moves the two programs in it into place. prepare_staging
 * empties the staging folder, stage_programs checks and extracts the package found there, and
 * commit_staged does the renames; they must run in that order, with the package put in the folder
 * after the first. They share no memory, only InstallPaths and what lies on disk, so
 * finish_pending_update can resume from the folder's contents in a new process.
 */
#include "app/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/zip_member.h"

namespace corvane::app::update {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kProgramMode = 0755;
constexpr mode_t kMarkerMode = 0644;
constexpr std::size_t kReadPiece = 1 << 16;
constexpr std::uint64_t kMaxProgramBytes = std::uint64_t{512} * 1024 * 1024;
// ZIP external attributes carry the Unix mode in their upper 16 bits: 0x81A40000 shifted gives
// 0x81A4, octal 0100644, a regular file.
constexpr int kUnixTypeShift = 16;

// An empty hook counts as success; a hook's error makes the caller return before it does that
// step.
std::expected<void, std::string> step(const StepHook& hook, std::string_view name) {
  return hook ? hook(name) : std::expected<void, std::string>{};
}

std::unexpected<std::string> os_error(int code) { return std::unexpected(common::os_error_text(code)); }

std::unexpected<std::string> bad_package(std::string_view why) {
  return std::unexpected(fmt::format("The update package is not valid: {}", why));
}

// Also works on a folder, where the flush makes new or renamed entries durable.
std::expected<void, std::string> sync_path(const fs::path& path) {
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok() || ::fsync(fd.get()) != 0) {
    return os_error(errno);
  }
  return {};
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// write may take fewer bytes than asked, so the loop goes on from there: of 65536 bytes with 40000
// taken, 25536 are left for the next call.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// An entry is a regular file unless its Unix mode (where the archive records
// one) says otherwise or its name ends in "/".
bool is_regular_entry(zip_t* z, zip_uint64_t index, std::string_view name) {
  if (name.ends_with('/')) {
    return false;
  }
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) {
    return false;
  }
  if (opsys != ZIP_OPSYS_UNIX) {
    return true;
  }
  const mode_t mode = static_cast<mode_t>(attributes >> kUnixTypeShift);
  // Mode 0 means none was recorded and passes; a symbolic link (0120777) or a folder (040755) is
  // refused.
  return mode == 0 || S_ISREG(mode);
}

std::expected<void, std::string> extract(zip_t* z, zip_uint64_t index, const fs::path& target) {
  // Judged by the sizes the archive declares before anything is inflated.
  const common::ZipMemberSizes sizes = common::zip_member_sizes(z, index);
  switch (common::check_zip_member(sizes, kMaxProgramBytes)) {
    case common::ZipMemberCheck::TooLarge:
      return bad_package("a program is larger than 512 MiB");
    case common::ZipMemberCheck::TooDense:
      return bad_package("a program is compressed past 100:1");
    case common::ZipMemberCheck::Fits:
      break;
  }
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(z, index, 0));
  if (!entry) {
    return bad_package(zip_strerror(z));
  }
  // O_EXCL makes an existing target an error, so the program is written only to a file created
  // here.
  common::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kProgramMode));
  if (!fd.ok()) {
    return os_error(errno);
  }
  std::array<char, kReadPiece> piece{};
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), piece.data(), piece.size());
    if (n < 0) {
      return bad_package(zip_file_strerror(entry.get()));
    }
    if (n == 0) {
      break;
    }
    // The declared sizes are the archive's own claim, so the bytes that really come out are
    // counted too, and checked before each piece is written.
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxProgramBytes) {
      return bad_package("a program is larger than 512 MiB");
    }
    if (total > sizes.declared) {
      return bad_package("a program holds more than its declared size");
    }
    if (!write_all(fd.get(), piece.data(), static_cast<std::size_t>(n))) {
      return os_error(errno);
    }
  }
  // The mode given to open is cut by the umask (0755 under 077 becomes 0700), so it is set again
  // here. The flush must succeed before the marker may vouch for this file.
  if (::fchmod(fd.get(), kProgramMode) != 0 || ::fsync(fd.get()) != 0) {
    return os_error(errno);
  }
  return {};
}

std::expected<void, std::string> remove_staging(const InstallPaths& paths, const StepHook& hook) {
  if (auto ok = step(hook, "remove staging"); !ok) {
    return ok;
  }
  std::error_code ec;
  // A folder that is not there is no error for remove_all, so callers need not look first.
  fs::remove_all(paths.staging(), ec);
  if (ec) {
    return std::unexpected(common::os_error_text(ec));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> prepare_staging(const InstallPaths& paths, const StepHook& hook) {
  if (::access(paths.folder().c_str(), W_OK) != 0) {
    return std::unexpected(fmt::format("Cannot install the update: {} is not writable", paths.folder().string()));
  }
  // Removing the whole folder also drops an old marker, which would otherwise make a half-written
  // new staging look complete.
  if (auto ok = remove_staging(paths, hook); !ok) {
    return ok;
  }
  if (auto ok = step(hook, "create staging"); !ok) {
    return ok;
  }
  if (::mkdir(paths.staging().c_str(), kProgramMode) != 0) {
    return os_error(errno);
  }
  return {};
}

std::expected<void, std::string> stage_programs(const InstallPaths& paths, const StepHook& hook) {
  int code = 0;
  // ZIP_CHECKCONS adds libzip's consistency checks on opening, so a damaged archive is refused
  // here, before any program is written.
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(paths.package().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!z) {
    return bad_package("not a ZIP archive");
  }
  const std::set<std::string_view> wanted{kProgramName, kMcpProgramName};
  constexpr zip_int64_t kEntries = 2;
  if (zip_get_num_entries(z.get(), 0) != kEntries) {
    return bad_package("it must hold exactly corvane and corvane-mcp");
  }
  std::set<std::string_view> seen;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(kEntries); ++i) {
    const char* raw = zip_get_name(z.get(), i, ZIP_FL_ENC_RAW);
    const std::string_view name = raw == nullptr ? std::string_view{} : std::string_view(raw);
    auto known = wanted.find(name);
    // With exactly two entries, each name known and none repeated, both programs must be present
    // once. The set keeps views of the name constants, not of the archive's memory.
    if (known == wanted.end() || !seen.insert(*known).second) {
      return bad_package("it must hold exactly corvane and corvane-mcp");
    }
    if (!is_regular_entry(z.get(), i, name)) {
      return bad_package(fmt::format("{} is not a regular file", name));
    }
  }
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(kEntries); ++i) {
    // The first loop has shown this name to be non-null and one of the two constants, so the
    // target lies directly in the staging folder.
    const std::string name = zip_get_name(z.get(), i, ZIP_FL_ENC_RAW);
    if (auto ok = step(hook, "write " + name); !ok) {
      return ok;
    }
    if (auto ok = extract(z.get(), i, paths.staging() / name); !ok) {
      return ok;
    }
  }
  // The marker comes after both programs are flushed, since recovery trusts its mere existence;
  // the file itself stays empty.
  if (auto ok = step(hook, "write marker"); !ok) {
    return ok;
  }
  {
    common::UniqueFd marker(
        ::open((paths.staging() / kReadyMarker).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kMarkerMode));
    if (!marker.ok() || ::fsync(marker.get()) != 0) {
      return os_error(errno);
    }
  }
  if (auto ok = step(hook, "sync staging"); !ok) {
    return ok;
  }
  // Flushes the folder's entries, so the marker and the program names survive a crash before the
  // renames begin.
  return sync_path(paths.staging());
}

// May be repeated after a crash at any point, because each rename removes its source and a missing
// source is skipped.
std::expected<void, std::string> commit_staged(const InstallPaths& paths, const StepHook& hook) {
  const std::pair<fs::path, fs::path> renames[] = {
      {paths.staging() / kMcpProgramName, paths.mcp_file()},
      {paths.staging() / kProgramName, paths.program_file},
  };
  for (const auto& [from, to] : renames) {
    std::error_code ec;
    if (!fs::exists(from, ec)) {
      continue;  // renamed before a crash
    }
    if (auto ok = step(hook, "rename " + from.filename().string()); !ok) {
      return ok;
    }
    // Staging lies inside the program folder, and rename replaces the target in one step, so a
    // reader finds either the old file or the new one.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return os_error(errno);
    }
  }
  if (auto ok = step(hook, "sync folder"); !ok) {
    return ok;
  }
  if (auto ok = sync_path(paths.folder()); !ok) {
    return ok;
  }
  // Removed only after the renames are flushed; until then the marker must stay so that the next
  // start can finish the work.
  return remove_staging(paths, hook);
}

std::expected<bool, std::string> finish_pending_update(const InstallPaths& paths, const StepHook& hook) {
  std::error_code ec;
  if (!fs::exists(paths.staging(), ec)) {
    return false;
  }
  if (!fs::exists(paths.staging() / kReadyMarker, ec)) {
    if (auto ok = remove_staging(paths, hook); !ok) {
      return std::unexpected(ok.error());
    }
    return false;
  }
  // Must be read before commit_staged, which moves the file away. If the crash came after
  // "corvane" was renamed, this is false: the program now starting is already the new one.
  const bool program_pending = fs::exists(paths.staging() / kProgramName, ec);
  if (auto ok = commit_staged(paths, hook); !ok) {
    return std::unexpected(ok.error());
  }
  return program_pending;
}

}  // namespace corvane::app::update
