#include "files/dir_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "files/path_gate.h"

namespace corvane::files {

namespace {

constexpr std::array<std::string_view, 7> kUnopenedFolders = {".git",   "dist",        ".next",       ".venv",
                                                              "target", "__pycache__", "node_modules"};

bool left_unopened(std::string_view name) {
  return name.starts_with('.') ||
         std::find(kUnopenedFolders.begin(), kUnopenedFolders.end(), name) != kUnopenedFolders.end();
}

// One listed name before sorting.
struct Listed {
  std::string raw;  // the name's bytes
  std::string text;
  std::string key;  // lower-case form of `text`
  bool is_dir = false;
};

// Whether the entry is a folder, a link or something else, by the listing's
// type and, where it names none, by fstatat without following links. None when
// the entry cannot be read.
enum class EntryKind { Folder, Link, Other };

std::optional<EntryKind> entry_kind(int dir_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return EntryKind::Folder;
    case DT_LNK:
      return EntryKind::Link;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::Other;
  }
  struct stat meta {};
  if (::fstatat(dir_fd, entry.d_name, &meta, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  if (S_ISLNK(meta.st_mode)) {
    return EntryKind::Link;
  }
  return S_ISDIR(meta.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

std::vector<Listed> list_sorted(DIR* dir) {
  std::vector<Listed> listed;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    auto kind = entry_kind(dir_fd, *entry);
    if (!kind || *kind == EntryKind::Link) {
      continue;
    }
    std::string text = lossy_utf8(name);
    std::string key = common::to_lower(text);
    listed.push_back({std::string(name), std::move(text), std::move(key), *kind == EntryKind::Folder});
  }
  // Sorting positions moves no strings.
  std::vector<std::uint32_t> order(listed.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (listed[a].is_dir != listed[b].is_dir) {
      return listed[a].is_dir;
    }
    return listed[a].key < listed[b].key;
  });
  std::vector<Listed> sorted;
  sorted.reserve(listed.size());
  for (std::uint32_t i : order) {
    sorted.push_back(std::move(listed[i]));
  }
  return sorted;
}

}  // namespace

json::Value DirEntry::to_json() const {
  json::Object out;
  out.reserve(4);
  out.push_back("name", name);
  out.push_back("path", path);
  out.push_back("is_dir", is_dir);
  if (children) {
    json::Array list;
    list.reserve(children->size());
    for (const auto& child : *children) {
      list.push_back(child.to_json());
    }
    out.push_back("children", json::Value(std::move(list)));
  }
  return json::Value(std::move(out));
}

json::Value DirTree::to_json() const {
  json::Array list;
  list.reserve(children.size());
  for (const auto& child : children) {
    list.push_back(child.to_json());
  }
  json::Object out;
  out.push_back("root", root);
  out.push_back("children", json::Value(std::move(list)));
  out.push_back("truncated", truncated);
  return json::Value(std::move(out));
}

std::vector<DirEntry> walk_dir(int dir_fd, const std::filesystem::path& dir_path, std::uint32_t depth,
                               WalkBudget& budget) {
  std::vector<DirEntry> out;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return out;
  }
  const std::vector<Listed> listed = list_sorted(dir);
  // Paths are the folder's path, a slash and the name; the slash ends the
  // folder's text on a character boundary, so texts join as the bytes do.
  std::string prefix = dir_path.native();
  if (!prefix.ends_with('/')) {
    prefix += '/';
  }
  const std::string prefix_text = lossy_utf8(std::string_view(prefix));
  for (const auto& entry : listed) {
    if (budget.remaining == 0) {
      budget.truncated = true;
      break;
    }
    --budget.remaining;
    DirEntry item{entry.text, prefix_text + entry.text, entry.is_dir, std::nullopt};
    if (entry.is_dir) {
      item.children.emplace();
    }
    if (entry.is_dir && !left_unopened(entry.raw)) {
      if (depth == 0) {
        budget.truncated = true;
      } else {
        const int child_fd =
            ::openat(::dirfd(dir), entry.raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child_fd >= 0) {
          *item.children = walk_dir(child_fd, std::filesystem::path(prefix + entry.raw), depth - 1, budget);
        }
      }
    }
    out.push_back(std::move(item));
  }
  ::closedir(dir);
  return out;
}

std::expected<DirTree, std::string> read_dir_tree(const app::AppHandle& app, std::string_view path,
                                                  std::optional<std::uint32_t> max_depth) {
  auto canonical = resolve_linked_path(app, path);
  if (!canonical) {
    return std::unexpected(std::move(canonical.error()));
  }
  struct stat meta {};
  if (::stat(canonical->c_str(), &meta) != 0 || !S_ISDIR(meta.st_mode)) {
    return std::unexpected(std::string("not a directory"));
  }
  const std::uint32_t depth = max_depth ? std::min(*max_depth, kTreeDepthCap) : kTreeDefaultDepth;
  DirTree tree;
  tree.root = path_text(*canonical);
  WalkBudget budget;
  const int fd = ::open(canonical->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    tree.children = walk_dir(fd, *canonical, depth, budget);
  }
  tree.truncated = budget.truncated;
  return tree;
}

}  // namespace corvane::files
