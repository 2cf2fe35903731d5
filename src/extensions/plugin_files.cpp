#include "extensions/plugin_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

#include "common/os_error.h"
#include "common/text.h"
#include "extensions/plugin_names.h"
#include "files/path_gate.h"

namespace corvane::extensions {

namespace {

namespace fs = std::filesystem;

void kept(const std::string& path) {
  std::fprintf(stderr, "remove_plugin_registry: kept plugin files outside the plugins folder at %s\n",
               path.c_str());
}

// The forms under which a recorded install path can name a folder: its
// lexical normal form and, when it exists, its canonical form.
std::set<fs::path> named_forms(const std::vector<std::string>& install_paths) {
  std::set<fs::path> out;
  for (const std::string& text : install_paths) {
    if (common::trim(text).empty()) {
      continue;
    }
    const fs::path path(text);
    out.insert(path.lexically_normal());
    if (auto canonical = files::canonicalize(path)) {
      out.insert(*canonical);
    }
  }
  return out;
}

// Whether a recorded path is `entry`, lies inside it, or contains it: a row
// that names any part of an entry (or a folder around it) keeps it.
bool is_named(const std::set<fs::path>& named, const fs::path& entry) {
  return std::ranges::any_of(named, [&](const fs::path& p) {
    return files::path_within(p, entry) || files::path_within(entry, p);
  });
}

bool is_real_directory(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void remove_plugin_version_folder(const VersionFolder& folder, const std::optional<fs::path>& plugins_dir,
                                  const std::vector<std::string>& remaining_install_paths) {
  const std::string& install_path = folder.install_path;
  // A trailing "/" would make lstat follow a link in the last place.
  std::string own = install_path;
  while (own.size() > 1 && own.back() == '/') {
    own.pop_back();
  }
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0) {
    const int err = errno;
    if (err != ENOENT && err != ENOTDIR) {
      std::fprintf(stderr, "remove_plugin_registry: failed to remove plugin files at %s: %s\n",
                   install_path.c_str(), common::os_error_text(err).c_str());
    }
    return;
  }
  if (!S_ISDIR(st.st_mode) || !plugins_dir) {
    return kept(install_path);
  }
  auto canonical = files::canonicalize(own);
  if (!canonical || *canonical == *plugins_dir || !files::path_within(*canonical, *plugins_dir)) {
    return kept(install_path);
  }
  // Only the folder an install made for this very row: any other folder in
  // plugins/ (one the user keeps there, another plugin's) is not ours.
  if (!is_valid_plugin_id(folder.plugin_id) || !is_safe_file_name(folder.version) ||
      *canonical != *plugins_dir / folder.plugin_id / "versions" / folder.version) {
    std::fprintf(stderr, "remove_plugin_registry: kept %s: not the version folder plugins/%s/versions/%s\n",
                 install_path.c_str(), folder.plugin_id.c_str(), folder.version.c_str());
    return;
  }
  for (const fs::path& other : named_forms(remaining_install_paths)) {
    if (files::path_within(other, *canonical)) {
      return kept(install_path);
    }
  }
  std::error_code ec;
  fs::remove_all(*canonical, ec);
  if (ec) {
    std::fprintf(stderr, "remove_plugin_registry: failed to remove plugin files at %s: %s\n",
                 install_path.c_str(), common::os_error_text(ec).c_str());
  }
}

void sweep_unregistered_plugin_files(const fs::path& app_data_dir, const std::vector<std::string>& install_paths) {
  const fs::path plugins = app_data_dir / "plugins";
  auto canonical_plugins = files::canonicalize(plugins);
  if (!canonical_plugins) {
    return;
  }
  const std::set<fs::path> named = named_forms(install_paths);
  std::vector<fs::path> unnamed;
  const fs::directory_iterator end;
  std::error_code ec;
  for (auto plugin = fs::directory_iterator(*canonical_plugins, ec); !ec && plugin != end; plugin.increment(ec)) {
    const fs::path name = plugin->path().filename();
    if (!is_real_directory(plugin->path()) || !is_real_directory(plugin->path() / "versions")) {
      continue;
    }
    std::error_code list_ec;
    for (auto entry = fs::directory_iterator(plugin->path() / "versions", list_ec); !list_ec && entry != end;
         entry.increment(list_ec)) {
      const fs::path version = entry->path().filename();
      const fs::path as_canonical = *canonical_plugins / name / "versions" / version;
      const fs::path as_given = (plugins / name / "versions" / version).lexically_normal();
      if (!is_named(named, as_canonical) && !is_named(named, as_given)) {
        unnamed.push_back(as_canonical);
      }
    }
  }
  // Removed after the listing, so that no directory changes while it is read.
  for (const fs::path& path : unnamed) {
    std::error_code rm_ec;
    fs::remove_all(path, rm_ec);
    if (rm_ec) {
      std::fprintf(stderr, "plugin files sweep failed at %s: %s\n", path.c_str(),
                   common::os_error_text(rm_ec).c_str());
    }
  }
}

}  // namespace corvane::extensions
