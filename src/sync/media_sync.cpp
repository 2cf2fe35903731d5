#include "sync/media_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
// Decoded a piece at a time: small enough to stay in the processor's caches.
constexpr std::size_t kDecodePiece = 256 * 1024;
// The longest start of an image that the content check reads.
constexpr std::size_t kHeadBytes = 16;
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

struct WriteError {
  std::string text;
  bool decoding = false;  // the decoder's error, not the file system's
};

// The text decoded into a new file at `path` and flushed.
std::expected<void, WriteError> write_decoded(MediaWriteFs& fs, const std::filesystem::path& path,
                                              std::string_view data_base64) {
  auto fd = fs.create(path);
  if (!fd) {
    return std::unexpected(WriteError{std::move(fd.error())});
  }
  std::expected<void, std::string> written;
  auto decoded = common::base64_decode_pieces(data_base64, kDecodePiece, [&](std::span<const unsigned char> piece) {
    written = fs.append(fd->get(), std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
    return written.has_value();
  });
  if (!decoded) {
    return std::unexpected(WriteError{std::move(decoded.error()), true});
  }
  if (!written) {
    return std::unexpected(WriteError{std::move(written.error())});
  }
  if (auto flushed = fs.flush(fd->get()); !flushed) {
    return std::unexpected(WriteError{std::move(flushed.error())});
  }
  return {};
}

}  // namespace

std::uint64_t SystemMediaWriteFs::folder_size(const std::filesystem::path& folder) {
  return files::media_folder_size(folder);
}

std::expected<common::UniqueFd, std::string> SystemMediaWriteFs::create(const std::filesystem::path& path) {
  constexpr mode_t kFileMode = 0644;
  common::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!fd.ok()) {
    return std::unexpected(os_text());
  }
  return fd;
}

std::expected<void, std::string> SystemMediaWriteFs::append(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A write that makes no progress has no error number: a full disk.
      return std::unexpected(common::os_error_text(n < 0 ? errno : ENOSPC));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> SystemMediaWriteFs::flush(int fd) {
  if (::fsync(fd) != 0) {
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
  // The checks before the write stand on the size and the first bytes alone;
  // the text is decoded once, into the file. A decoder error anywhere in the
  // text still answers before any later failure: each one first looks
  // through the whole text for it.
  const auto refuse = [data_base64](std::string text) -> std::expected<void, std::string> {
    if (auto valid = common::base64_decode_pieces(data_base64, kDecodePiece, [](auto) { return true; }); !valid) {
      return valid;
    }
    return std::unexpected(std::move(text));
  };
  const std::uint64_t size = common::base64_decoded_size(data_base64);
  if (size > files::kMaxImageBytes) {
    return refuse(std::string(files::kImageTooLargeText));
  }
  std::string head;
  (void)common::base64_decode_pieces(data_base64, kHeadBytes, [&head](std::span<const unsigned char> piece) {
    head.append(reinterpret_cast<const char*>(piece.data()), std::min(piece.size(), kHeadBytes - head.size()));
    return head.size() < kHeadBytes;
  });
  if (!files::image_bytes_match_extension(filename, head)) {
    return refuse("contents are not a " + std::string(filename));
  }
  auto folder = files::media_dir(app);
  if (!folder) {
    return refuse(folder.error());
  }
  if (fs.folder_size(*folder) + size > files::kMediaFolderCap) {
    return refuse(std::string(kFolderFullText));
  }
  std::error_code ec;
  std::filesystem::create_directories(temp_folder, ec);
  if (ec) {
    return refuse(common::os_error_text(ec));
  }

  const std::filesystem::path temp =
      temp_folder / (common::new_uuid_v4_text() + std::string(kMediaTempExtension));
  // From here every failure removes the temporary file: a failed write must
  // not hold disk space that the folder cap does not see.
  const auto fail = [&temp](std::string text) -> std::expected<void, std::string> {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  };
  if (auto written = write_decoded(fs, temp, data_base64); !written) {
    // A decoder error answers as it is; a failed write gives way to one that
    // lies further on in the text.
    ::unlink(temp.c_str());
    return written.error().decoding ? std::unexpected(std::move(written.error().text))
                                    : refuse(std::move(written.error().text));
  }
  if (fs.file_size(temp) != size) {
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
