/*
 * Installs a plugin package: reads its entries, checks the manifest, writes the files to a staging
 * folder and renames that to the version folder. Everything that can be judged from the package
 * alone is checked before the disk is touched. Folders and files are then created relative to open
 * folder descriptors, and links are refused below the plugins folder. The single rename at the end
 * makes a version appear complete or not at all. Separate helpers hash a package file and keep the
 * set of official installs up to date.
 */
#include "extensions/plugin_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <system_error>

#include "common/os_error.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "common/uuid.h"
#include "extensions/plugin_zip.h"
#include "extensions/theme_pack.h"
#include "files/path_gate.h"

namespace corvane::extensions {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;
// 1 << 20 is 1,048,576 bytes, the most held in memory at a time while hashing.
constexpr std::size_t kHashChunkBytes = 1 << 20;

using Fd = common::UniqueFd;

using OsResult = std::expected<void, int>;

// The last "/"-separated piece of a package path.
std::string last_piece(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Opens the folder `name` inside `parent`, making it (0755) when missing.
// With `follow` false a link in its place is refused (ENOTDIR).
std::expected<Fd, int> open_or_make_folder(int parent, const char* name, bool follow) {
  // Creating first and looking at the error afterwards leaves no gap between a test for the folder
  // and its creation.
  if (::mkdirat(parent, name, kFolderMode) == 0) {
    Fd made(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // mkdirat applies the umask: under 077 the folder would come out as 0700. fchmod sets the full
    // mode on the descriptor just opened.
    if (!made.ok() || ::fchmod(made.get(), kFolderMode) != 0) {
      return std::unexpected(errno);
    }
    return made;
  }
  if (errno != EEXIST) {
    return std::unexpected(errno);
  }
  // A folder that was already there keeps its mode. O_DIRECTORY makes a plain file in its place
  // fail instead of being opened.
  Fd existing(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!existing.ok()) {
    return std::unexpected(errno);
  }
  return existing;
}

// write may take fewer bytes than offered: if 600 of 1000 go through, the next round offers the
// remaining 400. An interrupted call is repeated with nothing dropped.
OsResult write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The folders made so far below the staging folder, by their relative path.
class StagingTree {
 public:
  // The tree owns the root and every folder descriptor it opens. The numbers parent_of returns are
  // borrowed: callers must not close them or use them after the tree is gone.
  explicit StagingTree(Fd root) : root_(std::move(root)) {}

  // The folder that holds `relative`'s file, made with its missing parents.
  std::expected<int, int> parent_of(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos) {
      return root_.get();
    }
    const std::string folder(relative.substr(0, slash));
    // Each distinct folder is opened once and stays open until the tree is destroyed, so a package
    // uses as many descriptors as it has folders.
    if (auto it = folders_.find(folder); it != folders_.end()) {
      return it->second.get();
    }
    // Recursion makes the outer folders first. For "a/b/c.txt" the folder is "a/b"; the call for
    // "a/b" needs "a", the call for "a" finds no slash and returns the root, and then "a" and "b"
    // are made in turn.
    auto parent = parent_of(folder);
    if (!parent) {
      return parent;
    }
    auto made = open_or_make_folder(*parent, last_piece(folder).c_str(), false);
    if (!made) {
      return std::unexpected(made.error());
    }
    // Read before the move, which hands the descriptor over to the map.
    const int fd = made->get();
    folders_.emplace(folder, std::move(*made));
    return fd;
  }

  OsResult write_file(const PackageEntry& entry) {
    auto parent = parent_of(entry.path);
    if (!parent) {
      return std::unexpected(parent.error());
    }
    // O_EXCL makes a second entry with the same path fail with EEXIST instead of overwriting the
    // first.
    Fd file(::openat(*parent, last_piece(entry.path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!file.ok()) {
      return std::unexpected(errno);
    }
    // The process's umask does not decide the mode either.
    if (::fchmod(file.get(), kFileMode) != 0) {
      return std::unexpected(errno);
    }
    return write_all(file.get(), entry.bytes);
  }

 private:
  Fd root_;
  std::map<std::string, Fd, std::less<>> folders_;
};

std::string error_at(std::string_view prefix, int err) { return std::string(prefix) + common::os_error_text(err); }

// The manifest's checks, in the pipeline's order. Answers the entry path
// (none for a theme pack).
struct CheckedManifest {
  std::string id;
  std::string version;
  std::optional<std::string> entry;
};

// The values returned have passed the name checks, so the installer may build paths from them.
// Whether the entry file exists and whether the id is the expected one is left to the installer.
std::expected<CheckedManifest, std::string> check_manifest(const std::vector<PackageEntry>& entries,
                                                           const PackageEntry& manifest_file) {
  auto parsed = json::parse(manifest_file.bytes);
  if (!parsed) {
    return std::unexpected("plugin.json is not valid JSON: " + parsed.error().to_string());
  }
  json::Value manifest = std::move(*parsed);
  if (manifest.is_object()) {
    // A repeated member reads as its last value, as a map keeps it.
    manifest.as_object().collapse_duplicates();
  }
  const json::Value* id = manifest.find("id");
  if (id == nullptr || !id->is_string()) {
    return std::unexpected(std::string("plugin.json has no id"));
  }
  const json::Value* version = manifest.find("version");
  if (version == nullptr || !version->is_string()) {
    return std::unexpected(std::string("plugin.json has no version"));
  }
  const json::Value* theme = manifest.find("theme");
  // Only an object makes a theme pack: "theme": "dark" without an entry is refused as having no
  // entry.
  const bool is_theme = theme != nullptr && theme->is_object();
  const json::Value* entry_value = manifest.find("entry");
  const bool has_entry = entry_value != nullptr && entry_value->is_string();
  // The two tests together let through a manifest with exactly one of theme and entry, so `entry`
  // is empty below just for theme packs.
  if (is_theme && has_entry) {
    return std::unexpected(std::string("a theme pack cannot contain code (entry)"));
  }
  if (!is_theme && !has_entry) {
    return std::unexpected(std::string("plugin.json has no entry"));
  }
  CheckedManifest out{id->as_string(), version->as_string(),
                      has_entry ? std::optional<std::string>(entry_value->as_string()) : std::nullopt};
  // The id and version each become one folder name, so neither may hold a separator or be "..".
  // The entry may have folders, so it gets the path check.
  if (!is_valid_plugin_id(out.id) || !is_safe_file_name(out.version) ||
      (out.entry && !is_safe_relative_path(*out.entry))) {
    return std::unexpected(std::string("plugin.json contains an unsafe id, version or entry path"));
  }
  if (is_theme) {
    // validate_theme_pack answers with a refusal text, or with nothing when the pack passes.
    if (auto refused = validate_theme_pack(manifest, entries)) {
      return std::unexpected(std::move(*refused));
    }
  }
  return out;
}

}  // namespace

json::Value PluginInstallResult::to_json() const {
  return json::Object{
      {"plugin_id", plugin_id},
      {"version", version},
      {"install_path", install_path},
      {"manifest", manifest},
  };
}

// `staging` must already exist. On failure it is left behind, perhaps half filled, and the caller
// has to remove it.
std::expected<void, std::string> commit_plugin_files(const std::vector<PackageEntry>& entries, const fs::path& staging,
                                                     const fs::path& final_folder) {
  Fd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.ok() || ::fchmod(root.get(), kFolderMode) != 0) {
    return std::unexpected(common::os_error_text(errno));
  }
  StagingTree tree(std::move(root));
  for (const PackageEntry& entry : entries) {
    if (auto written = tree.write_file(entry); !written) {
      return std::unexpected(common::os_error_text(written.error()));
    }
  }
  // RENAME_NOREPLACE makes the rename fail if something already has the final name, where a plain
  // rename could replace an empty folder. Both paths must be on one file system, which holds for
  // neighbours in the versions folder.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, final_folder.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(common::os_error_text(errno));
  }
  return {};
}

// The expected id and version are compared only when given. On success the files are in place, but
// registering the version is up to the caller.
std::expected<PluginInstallResult, std::string> install_plugin_package(
    const fs::path& app_data_dir, const PackageSource& package, const std::optional<std::string>& expected_id,
    const std::optional<std::string>& expected_version) {
  auto entries = read_package_entries(package);
  if (!entries) {
    return std::unexpected(entries.error());
  }
  // The whole path must match, so "folder/plugin.json" does not count as the manifest.
  auto manifest_file = std::ranges::find(*entries, std::string_view("plugin.json"), &PackageEntry::path);
  if (manifest_file == entries->end()) {
    return std::unexpected(std::string("plugin package has no root-level plugin.json"));
  }
  auto checked = check_manifest(*entries, *manifest_file);
  if (!checked) {
    return std::unexpected(checked.error());
  }
  const std::string& id = checked->id;
  const std::string& version = checked->version;
  if (expected_id && *expected_id != id) {
    return std::unexpected("package plugin.json id " + id + " does not match the signed manifest id " + *expected_id);
  }
  if (expected_version && *expected_version != version) {
    return std::unexpected("package plugin.json version " + version +
                           " does not match the signed manifest version " + *expected_version);
  }
  if (checked->entry && std::ranges::find(*entries, *checked->entry, &PackageEntry::path) == entries->end()) {
    return std::unexpected("plugin entry is missing from package: " + *checked->entry);
  }

  // Nothing was written up to here. The plugins folder itself may be a link
  // the user made; the levels below it are ours and must be real folders.
  const fs::path versions = app_data_dir / "plugins" / id / "versions";
  std::error_code ec;
  fs::create_directories(app_data_dir, ec);
  if (ec) {
    return std::unexpected(error_at("cannot create plugin directory: ", ec.value()));
  }
  Fd app_data(::open(app_data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!app_data.ok()) {
    return std::unexpected(error_at("cannot create plugin directory: ", errno));
  }
  auto plugins = open_or_make_folder(app_data.get(), "plugins", true);
  // Each step runs only if the one before succeeded; otherwise its error number is passed along,
  // so the single test below covers all three folders.
  auto plugin = plugins ? open_or_make_folder(plugins->get(), id.c_str(), false) : std::unexpected(plugins.error());
  auto versions_fd =
      plugin ? open_or_make_folder(plugin->get(), "versions", false) : std::unexpected(plugin.error());
  if (!versions_fd) {
    return std::unexpected(error_at("cannot create plugin directory: ", versions_fd.error()));
  }
  struct stat st {};
  // Whatever has the version's name counts as installed, even a dangling link, since links are not
  // followed. This gives the clear message early; the rename in commit_plugin_files still guards
  // against a later arrival.
  if (::fstatat(versions_fd->get(), version.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::unexpected("plugin version is already installed: " + id + "@" + version);
  }
  // The random part keeps a leftover from an earlier crash from blocking this install. No
  // registered path names such a leftover, so the start-up sweep can remove it.
  const std::string staging_name = ".staging-" + common::new_uuid_v4_text();
  if (::mkdirat(versions_fd->get(), staging_name.c_str(), kFolderMode) != 0) {
    return std::unexpected(error_at("cannot create plugin staging directory: ", errno));
  }
  const fs::path staging = versions / staging_name;
  const fs::path final_folder = versions / version;
  if (auto committed = commit_plugin_files(*entries, staging, final_folder); !committed) {
    // The result in `ec` is ignored on purpose of the message: the caller gets the reason the
    // commit failed, not that of the clean-up.
    fs::remove_all(staging, ec);
    return std::unexpected("cannot commit plugin package: " + committed.error());
  }
  // The manifest is returned as the file's own text, not written anew from the parsed JSON.
  return PluginInstallResult{id, version, final_folder.string(), files::lossy_utf8(manifest_file->bytes)};
}

// Without package bytes, or with a digest that is not in the set, an existing mark for the same
// triple is taken away. So installing other bytes under the same id, version and path does not
// inherit the official mark.
void mark_official_install(app::OfficialInstallSets& sets, std::optional<std::span<const unsigned char>> package,
                           const PluginInstallResult& result) {
  app::OfficialInstall triple{result.plugin_id, result.version, result.install_path};
  if (package && sets.digests.contains(common::sha256_hex(*package))) {
    sets.installs.insert(std::move(triple));
  } else {
    sets.installs.erase(triple);
  }
}

// Reads in chunks, so memory use does not grow with the package. An empty file is no error and
// gives the digest of no bytes.
std::expected<std::string, std::string> hash_plugin_package_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    return std::unexpected("cannot read plugin package: " + common::os_error_text(errno));
  }
  common::Sha256 digest;
  std::string buffer(kHashChunkBytes, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected("cannot read plugin package: " + common::os_error_text(errno));
    }
    if (n == 0) {
      break;
    }
    // Only the n bytes just read count; after a short read the rest of the buffer still holds
    // older data.
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return common::to_hex(digest.finish());
}

}  // namespace corvane::extensions
