// Moving media files between devices: which named files this device lacks,
// reading one (only while the user lets plugins read pasted images) and
// storing one that came from another device, never over an existing name.
//
// A stored file is complete from the moment its name exists: it is written
// and flushed under a temporary name "{uuid}.part" in the folder ".tmp" of the
// media folder, renamed into place, and the media folder is flushed. A write
// removes its temporary file on every failure, and each write first removes
// the "{uuid}.part" files that an interrupted earlier write left.
//
// A sent image is decoded piece by piece straight into its temporary file;
// it is never held decoded in memory.
//
// The commands run on the main thread one at a time; only the read's gate
// takes AppState's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/states.h"
#include "common/unique_fd.h"

namespace corvane::sync {

// The folder of temporary files inside the media folder.
inline constexpr std::string_view kMediaTempFolderName = ".tmp";
// The extension of a temporary file: "{uuid}.part".
inline constexpr std::string_view kMediaTempExtension = ".part";

inline constexpr std::string_view kMediaReadOffText = "Reading pasted images is switched off in Settings.";
inline constexpr std::string_view kSvgRefusedText = "svg is not accepted from another machine";
inline constexpr std::string_view kShortWriteText = "short write while storing media";

// The file-system steps of a media write, one virtual call each, so that a
// test can make one of them fail or report another folder size. The program
// uses SystemMediaWriteFs itself. Errors are OS error texts.
class MediaWriteFs {
 public:
  virtual ~MediaWriteFs() = default;
  // The total size of the plain files directly in the media folder.
  virtual std::uint64_t folder_size(const std::filesystem::path& folder) = 0;
  // Creates `path` exclusively (never through a link) for writing.
  virtual std::expected<common::UniqueFd, std::string> create(const std::filesystem::path& path) = 0;
  // Writes all of `bytes` at the file's end.
  virtual std::expected<void, std::string> append(int fd, std::string_view bytes) = 0;
  // Flushes the file's bytes to the disk.
  virtual std::expected<void, std::string> flush(int fd) = 0;
  // The size of the file at `path`; a failed read gives 0.
  virtual std::uint64_t file_size(const std::filesystem::path& path) = 0;
  // Moves `from` to `to`; an entry at `to` is never replaced (EEXIST).
  virtual std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from,
                                                             const std::filesystem::path& to) = 0;
  // Flushes the entries of `folder` to the disk.
  virtual std::expected<void, std::string> flush_folder(const std::filesystem::path& folder) = 0;
};

// The real file system. Any thread.
class SystemMediaWriteFs : public MediaWriteFs {
 public:
  std::uint64_t folder_size(const std::filesystem::path& folder) override;
  std::expected<common::UniqueFd, std::string> create(const std::filesystem::path& path) override;
  std::expected<void, std::string> append(int fd, std::string_view bytes) override;
  std::expected<void, std::string> flush(int fd) override;
  std::uint64_t file_size(const std::filesystem::path& path) override;
  std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) override;
  std::expected<void, std::string> flush_folder(const std::filesystem::path& folder) override;
};

// Of `filenames`, in their order and with repeats, the media file names (see
// files::is_media_file_name) for which the media folder holds no regular file
// (links followed; an entry that cannot be examined counts as missing). Other
// names are dropped silently. Error: the media folder's text.
std::expected<std::vector<std::string>, std::string> sync_media_missing(
    const app::AppHandle& app, const std::vector<std::string>& filenames);

// The bytes of media file `filename` as padded Base64. The sharing switch is
// asked first, on every call (its error text, or kMediaReadOffText when it is
// off); then the name is resolved (files::resolve_media_file's texts) and the
// whole file read, without a size limit (the OS error text). Takes AppState's
// lock for the switch only.
std::expected<std::string, std::string> sync_media_read(const app::AppHandle& app, app::AppState& state,
                                                        std::string_view filename);

// Stores the file `filename` sent by another device, the first failing step
// answering: kSvgRefusedText for a name ending in ".svg" (before anything
// else); files::resolve_media_file's texts; success, with nothing decoded or
// written, when the name exists already; the Base64 decoder's texts; the
// 20 MiB image cap; "contents are not a {filename}" when the bytes do not
// match the extension; the media folder's text; "the media folder is at its
// size limit" when the folder would pass 4 GiB; the OS error text of creating
// ".tmp", of the write, of the rename or of flushing the folder;
// kShortWriteText when the written file's size differs. No failure leaves a
// temporary file behind. Main thread; no lock held.
std::expected<void, std::string> sync_media_write(const app::AppHandle& app, std::string_view filename,
                                                  std::string_view data_base64, MediaWriteFs& fs);

std::span<const app::CommandEntry> media_sync_commands();

}  // namespace corvane::sync
