#include "sync/media_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "app/invoke.h"
#include "common/base64.h"
#include "common/capped_read.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/uuid.h"
#include "files/media_commands.h"
#include "files/media_files.h"

namespace corvane::sync {

namespace {

constexpr std::string_view kSvgSuffix = ".svg";
constexpr std::string_view kFolderFullText = "the media folder is at its size limit";
// Reading has no size limit: every file is smaller than this.
constexpr std::uint64_t kNoReadCap = std::numeric_limits<std::int64_t>::max();

std::string os_text() { return common::os_error_text(errno); }

// Whether `name` is a temporary file of a write: a canonical UUID and ".part".
bool is_temp_file_name(std::string_view name) {
  if (!name.ends_with(kMediaTempExtension)) {
    return false;
  }
  return common::is_canonical_uuid_text(name.substr(0, name.size() - kMediaTempExtension.size()));
}

// Writes run one at a time, so every "{uuid}.part" found before a write starts
// is what an interrupted write left. Other names are not ours and stay.
void remove_leftover_temp_files(const std::filesystem::path& temp_folder) {
  DIR* dir = ::opendir(temp_folder.c_str());
  if (dir == nullptr) {
    return;
  }
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (is_temp_file_name(entry->d_name)) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

std::uint64_t SystemMediaWriteFs::folder_size(const std::filesystem::path& folder) {
  return files::media_folder_size(folder);
}

std::expected<void, std::string> SystemMediaWriteFs::write_flushed(const std::filesystem::path& path,
                                                                   std::string_view bytes) {
  if (auto written = files::write_new_media_file(path, bytes); !written) {
    return written;
  }
  // write_new_media_file closed its descriptor; the data is flushed through a
  // second one, which reaches the same pages.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok() || ::fsync(fd.get()) != 0) {
    return std::unexpected(os_text());
  }
  return {};
}

std::uint64_t SystemMediaWriteFs::file_size(const std::filesystem::path& path) {
  struct stat meta {};
  if (::lstat(path.c_str(), &meta) != 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(meta.st_size);
}

std::expected<void, std::string> SystemMediaWriteFs::rename_no_replace(const std::filesystem::path& from,
                                                                       const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return std::unexpected(os_text());
  }
  // A file system without RENAME_NOREPLACE: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(os_text());
  }
  ::unlink(from.c_str());
  return {};
}

std::expected<void, std::string> SystemMediaWriteFs::flush_folder(const std::filesystem::path& folder) {
  common::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok() || ::fsync(fd.get()) != 0) {
    return std::unexpected(os_text());
  }
  return {};
}

std::expected<std::vector<std::string>, std::string> sync_media_missing(
    const app::AppHandle& app, const std::vector<std::string>& filenames) {
  auto folder = files::media_dir(app);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  common::UniqueFd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> missing;
  for (const std::string& name : filenames) {
    if (!files::is_media_file_name(name)) {
      continue;
    }
    struct stat meta {};
    // The name rule keeps separators out, so the name stays inside the folder.
    const bool present = dir.ok() && ::fstatat(dir.get(), name.c_str(), &meta, 0) == 0 && S_ISREG(meta.st_mode);
    if (!present) {
      missing.push_back(name);
    }
  }
  return missing;
}

std::expected<std::string, std::string> sync_media_read(const app::AppHandle& app, app::AppState& state,
                                                        std::string_view filename) {
  auto allowed = files::media_sharing_status(state);
  if (!allowed) {
    return std::unexpected(allowed.error());
  }
  if (!*allowed) {
    return std::unexpected(std::string(kMediaReadOffText));
  }
  auto path = files::resolve_media_file(app, filename);
  if (!path) {
    return std::unexpected(path.error());
  }
  auto bytes = common::read_capped_file(*path, kNoReadCap);
  if (!bytes) {
    if (bytes.error().kind == common::CappedReadError::Kind::NotRegular) {
      std::error_code ec;
      return std::unexpected(common::os_error_text(std::filesystem::is_directory(*path, ec) ? EISDIR : EINVAL));
    }
    return std::unexpected(bytes.error().text);
  }
  return common::base64_encode(*bytes);
}

std::expected<void, std::string> sync_media_write(const app::AppHandle& app, std::string_view filename,
                                                  std::string_view data_base64, MediaWriteFs& fs) {
  if (filename.ends_with(kSvgSuffix)) {
    return std::unexpected(std::string(kSvgRefusedText));
  }
  auto target = files::resolve_media_file(app, filename);
  if (!target) {
    return std::unexpected(target.error());
  }
  const std::filesystem::path media = target->parent_path();
  const std::filesystem::path temp_folder = media / kMediaTempFolderName;
  remove_leftover_temp_files(temp_folder);

  struct stat meta {};
  if (::lstat(target->c_str(), &meta) == 0) {
    // Names are random UUIDs: an existing name is this file already.
    return {};
  }
  auto decoded = common::base64_decode(data_base64);
  if (!decoded) {
    return std::unexpected(decoded.error());
  }
  const std::string_view bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  if (bytes.size() > files::kMaxImageBytes) {
    return std::unexpected(std::string(files::kImageTooLargeText));
  }
  if (!files::image_bytes_match_extension(filename, bytes)) {
    return std::unexpected("contents are not a " + std::string(filename));
  }
  auto folder = files::media_dir(app);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  if (fs.folder_size(*folder) + bytes.size() > files::kMediaFolderCap) {
    return std::unexpected(std::string(kFolderFullText));
  }
  std::error_code ec;
  std::filesystem::create_directories(temp_folder, ec);
  if (ec) {
    return std::unexpected(common::os_error_text(ec));
  }

  const std::filesystem::path temp =
      temp_folder / (common::new_uuid_v4_text() + std::string(kMediaTempExtension));
  // From here every failure removes the temporary file: a failed write must
  // not hold disk space that the folder cap does not see.
  const auto fail = [&temp](std::string text) -> std::expected<void, std::string> {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  };
  if (auto written = fs.write_flushed(temp, bytes); !written) {
    return fail(written.error());
  }
  if (fs.file_size(temp) != bytes.size()) {
    return fail(std::string(kShortWriteText));
  }
  if (auto moved = fs.rename_no_replace(temp, *target); !moved) {
    return fail(moved.error());
  }
  if (auto flushed = fs.flush_folder(*folder); !flushed) {
    return std::unexpected(flushed.error());
  }
  return {};
}

namespace {

void invoke_sync_media_missing(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::vector<std::string> filenames;
  if (!d.arg("filenames", filenames)) {
    return d.reject();
  }
  app::answer(req, sync_media_missing(app, filenames));
}

void invoke_sync_media_read(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string filename;
  if (!d.state("state", state) || !d.arg("filename", filename)) {
    return d.reject();
  }
  app::answer(req, sync_media_read(app, *state, filename));
}

void invoke_sync_media_write(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string filename;
  std::string data_base64;
  if (!d.arg("filename", filename) || !d.arg("dataBase64", data_base64)) {
    return d.reject();
  }
  SystemMediaWriteFs fs;
  app::answer(req, sync_media_write(app, filename, data_base64, fs));
}

}  // namespace

std::span<const app::CommandEntry> media_sync_commands() {
  static constexpr app::CommandEntry kEntries[] = {
      {"sync_media_missing", app::CommandKind::Sync, &invoke_sync_media_missing},
      {"sync_media_read", app::CommandKind::Sync, &invoke_sync_media_read},
      {"sync_media_write", app::CommandKind::Sync, &invoke_sync_media_write},
  };
  return kEntries;
}

}  // namespace corvane::sync
