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

// Room for the entries of a typical folder before the listing regrows.
constexpr std::size_t kListedReserve = 64;

// One listed name before sorting.
struct Listed {
  std::string text;  // the name's text form
  std::string raw;   // the name's bytes, kept only when they differ from `text`
  std::string key;   // lower-case form of `text`
  bool is_dir = false;

  const std::string& bytes() const { return raw.empty() ? text : raw; }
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

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A folder's entries in listing order, and the order to walk them in.
struct Listing {
  std::vector<Listed> entries;
  std::vector<std::uint32_t> order;
};

Listing list_sorted(DIR* dir) {
  Listing listing;
  std::vector<Listed>& listed = listing.entries;
  listed.reserve(kListedReserve);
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
    Listed& item = listed.emplace_back();
    item.is_dir = *kind == EntryKind::Folder;
    if (is_ascii(name)) {
      // The full lower-case mapping changes only A-Z in ASCII text.
      item.text = name;
      item.key = common::ascii_lower(name);
      continue;
    }
    if (common::is_valid_utf8(name)) {
      item.text = name;
    } else {
      item.text = lossy_utf8(name);
      item.raw = name;
    }
    item.key = common::to_lower(item.text);
  }
  // Positions are sorted, so no string moves; each key was computed once
  // above. Equal keys keep the listing order through the position tie-break,
  // which makes the unstable sort give the stable order.
  listing.order.resize(listed.size());
  for (std::uint32_t i = 0; i < listing.order.size(); ++i) {
    listing.order[i] = i;
  }
  std::sort(listing.order.begin(), listing.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (listed[a].is_dir != listed[b].is_dir) {
      return listed[a].is_dir;
    }
    if (const int c = listed[a].key.compare(listed[b].key); c != 0) {
      return c < 0;
    }
    return a < b;
  });
  return listing;
}

// The walk below a folder open at `dir_fd` (taken over and closed) whose path
// is `prefix` and its text form `prefix_text`, both ending in a slash; both
// are extended for each subfolder and restored before returning.
std::vector<DirEntry> walk_folder(int dir_fd, std::string& prefix, std::string& prefix_text, std::uint32_t depth,
                                  WalkBudget& budget) {
  std::vector<DirEntry> out;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return out;
  }
  Listing listing = list_sorted(dir);
  out.reserve(listing.order.size());
  const std::size_t prefix_size = prefix.size();
  const std::size_t prefix_text_size = prefix_text.size();
  for (const std::uint32_t i : listing.order) {
    Listed& entry = listing.entries[i];
    if (budget.remaining == 0) {
      budget.truncated = true;
      break;
    }
    --budget.remaining;
    DirEntry& item = out.emplace_back();
    item.path.reserve(prefix_text_size + entry.text.size());
    item.path.append(prefix_text).append(entry.text);
    item.is_dir = entry.is_dir;
    if (entry.is_dir) {
      item.children.emplace();
    }
    if (entry.is_dir && !left_unopened(entry.bytes())) {
      if (depth == 0) {
        budget.truncated = true;
      } else {
        const int child_fd =
            ::openat(::dirfd(dir), entry.bytes().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child_fd >= 0) {
          prefix.append(entry.bytes()).push_back('/');
          prefix_text.append(entry.text).push_back('/');
          *item.children = walk_folder(child_fd, prefix, prefix_text, depth - 1, budget);
          prefix.resize(prefix_size);
          prefix_text.resize(prefix_text_size);
        }
      }
    }
    item.name = std::move(entry.text);
  }
  ::closedir(dir);
  return out;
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
  // Paths are the folder's path, a slash and the name; the slash ends the
  // folder's text on a character boundary, so texts join as the bytes do.
  std::string prefix = dir_path.native();
  if (!prefix.ends_with('/')) {
    prefix += '/';
  }
  std::string prefix_text = lossy_utf8(std::string_view(prefix));
  return walk_folder(dir_fd, prefix, prefix_text, depth, budget);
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
