// Looking into linked folders: a bounded tree of a folder, and the preview of
// one file (the beginning of a text, a small image whole, or the verdict that
// the file is binary). Both pass the path gate first. Any thread; they read
// the disk and hold no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "common/json.h"

namespace corvane::files {

inline constexpr std::uint32_t kTreeDefaultDepth = 8;
inline constexpr std::uint32_t kTreeDepthCap = 16;
inline constexpr std::size_t kTreeEntryBudget = 2000;

// One entry of a tree. `children` is present for folders only: empty for a
// folder left unopened (skipped by name, at the depth limit, or unreadable).
struct DirEntry {
  std::string name;  // text form of the file name
  std::string path;  // text form of the listed folder joined with the name
  bool is_dir = false;
  std::optional<std::vector<DirEntry>> children;

  json::Value to_json() const;
};

struct DirTree {
  std::string root;  // text form of the canonical folder
  std::vector<DirEntry> children;
  bool truncated = false;  // the budget ran out, or a folder was left at the depth limit

  json::Value to_json() const;
};

// What one walk shares between its folders.
struct WalkBudget {
  std::size_t remaining = kTreeEntryBudget;
  bool truncated = false;
};

// Lists the folder open at `dir_fd` (taken over and closed) whose path is
// `dir_path`, `depth` levels deep. Each subfolder is opened from its parent's
// descriptor and never through a link, so a folder swapped for a link while
// the walk runs is not followed; links are left out of the tree, as are
// entries that cannot be read. Folders come before files; each group is
// sorted by the full lower-case form of the name, as UTF-8 bytes, stably. The
// budget is spent in pre-order. Folders named .git, dist, .next, .venv,
// target, __pycache__, node_modules, or starting with a dot, are listed but
// not opened. A folder that cannot be listed gives an empty list.
std::vector<DirEntry> walk_dir(int dir_fd, const std::filesystem::path& dir_path, std::uint32_t depth,
                               WalkBudget& budget);

// The tree of a linked folder: `max_depth` capped at kTreeDepthCap, default
// kTreeDefaultDepth. Errors: the gate's texts, "not a directory".
std::expected<DirTree, std::string> read_dir_tree(const app::AppHandle& app, std::string_view path,
                                                  std::optional<std::uint32_t> max_depth);

inline constexpr std::uint64_t kPreviewDefaultBytes = 262144;
inline constexpr std::uint64_t kPreviewMaxBytes = 2097152;
inline constexpr std::uint64_t kPreviewMaxImageBytes = 8388608;

struct FilePreview {
  std::string kind;     // "text", "image" or "binary"
  std::string content;  // the text, the image's Base64, or empty
  bool truncated = false;
  std::uint64_t size = 0;  // from the metadata
  std::string ext;         // lower-cased ASCII; empty when none or not UTF-8

  json::Value to_json() const;
};

// The preview of a linked regular file. An image (by extension: png, jpg,
// jpeg, gif, webp, svg, bmp, ico) of at most kPreviewMaxImageBytes comes whole
// as Base64, a larger one (also one that grew past the limit while read) as
// "binary". Anything else is text: at most `max_bytes` (capped at
// kPreviewMaxBytes, default kPreviewDefaultBytes) are read, never more; a zero
// byte among them makes it "binary", otherwise they are decoded as UTF-8 with
// U+FFFD for invalid sequences. Errors: the gate's texts, the OS error text of
// the metadata or the read, "not a file".
std::expected<FilePreview, std::string> read_file_preview(const app::AppHandle& app, std::string_view path,
                                                          std::optional<std::uint64_t> max_bytes);

// The extension of a file name as the preview reports it.
std::string preview_extension(std::string_view file_name);

}  // namespace corvane::files
