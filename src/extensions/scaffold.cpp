#include "extensions/scaffold.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/file_write.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "config/version.h"
#include "extensions/devkit_files.h"
#include "extensions/plugin_names.h"
#include "files/path_gate.h"

namespace corvane::extensions {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0755;
constexpr const char* kPackReadmeName = "README.md";

void invoke_scaffold_plugin(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string folder;
  std::string plugin_id;
  if (!d.arg("folder", folder) || !d.arg("pluginId", plugin_id)) {
    return d.reject();
  }
  app::answer(req, scaffold_plugin(app, folder, plugin_id));
}

void invoke_export_plugin_devkit(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string folder;
  if (!d.arg("folder", folder)) {
    return d.reject();
  }
  app::answer(req, export_plugin_devkit(app, folder));
}

std::string failure(std::string_view what, const fs::path& path, int error) {
  return std::string(what) + " " + files::path_text(path) + ": " + common::os_error_text(error);
}

// Whether the entry `name` of `dir_fd` is a symbolic link (not followed).
bool is_link_at(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens (creating it when missing) the folder `name` inside `parent_fd`
// without following a link there. `shown` is its full path for messages; a
// link answers "cannot write {shown}: {e}", any other failure `other`'s text.
std::expected<common::UniqueFd, std::string> open_folder_at(int parent_fd, const std::string& name,
                                                            const fs::path& shown,
                                                            std::string (*other)(const fs::path&, int)) {
  if (::mkdirat(parent_fd, name.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    return std::unexpected(other(shown, errno));
  }
  common::UniqueFd fd(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) {
    const int error = errno;
    if (is_link_at(parent_fd, name.c_str())) {
      return std::unexpected(failure("cannot write", shown, ELOOP));
    }
    return std::unexpected(other(shown, error));
  }
  return fd;
}

std::string cannot_create(const fs::path& path, int error) { return failure("cannot create", path, error); }
std::string os_text_only(const fs::path&, int error) { return common::os_error_text(error); }

// Writes one pack file below `pack_fd`, walking down its folders.
std::expected<void, std::string> write_pack_file(int pack_fd, const fs::path& pack, std::string_view relative,
                                                 std::string_view content) {
  const fs::path rel(relative);
  common::UniqueFd held;
  int dir_fd = pack_fd;
  fs::path shown = pack;
  for (const fs::path& part : rel.parent_path()) {
    shown /= part;
    auto next = open_folder_at(dir_fd, part.string(), shown, &os_text_only);
    if (!next) {
      return std::unexpected(next.error());
    }
    held = std::move(*next);
    dir_fd = held.get();
  }
  const fs::path file = pack / rel;
  if (auto written = common::write_file_at(dir_fd, rel.filename().string(), content); !written) {
    if (is_link_at(dir_fd, rel.filename().c_str())) {
      return std::unexpected(failure("cannot write", file, ELOOP));
    }
    return std::unexpected("cannot write " + files::path_text(file) + ": " + written.error());
  }
  return {};
}

}  // namespace

app::CommandResult<std::string> scaffold_plugin(app::AppHandle& app, const std::string& folder,
                                                const std::string& plugin_id) {
  if (!is_valid_plugin_id(plugin_id)) {
    return std::unexpected("plugin id must be lowercase words separated by . or -");
  }
  auto parent = files::require_linked_dir(app, folder);
  if (!parent) {
    return std::unexpected(parent.error());
  }
  const fs::path dir = *parent / plugin_id;
  std::error_code ec;
  // A dangling link is something at the path too: writing through it would
  // create the plugin somewhere else.
  if (fs::symlink_status(dir, ec).type() != fs::file_type::not_found) {
    return std::unexpected(files::path_text(dir) + " already exists");
  }
  if (::mkdir(dir.c_str(), kFolderMode) != 0) {
    return std::unexpected(cannot_create(dir, errno));
  }
  for (const auto& [name, text] : {std::pair{"plugin.json", render_scaffold_manifest(plugin_id)},
                                   std::pair{"main.js", render_scaffold_main(plugin_id)},
                                   std::pair{"README.md", render_scaffold_readme(plugin_id)}}) {
    if (auto written = common::write_file(dir / name, text, {.no_follow = true}); !written) {
      return std::unexpected(written.error());
    }
  }
  return files::path_text(dir);
}

app::CommandResult<std::string> export_plugin_devkit(app::AppHandle& app, const std::string& folder) {
  auto parent = files::require_linked_dir(app, folder);
  if (!parent) {
    return std::unexpected(parent.error());
  }
  const fs::path pack = *parent / kDevkitFolder;
  common::UniqueFd parent_fd(::open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.ok()) {
    return std::unexpected(cannot_create(pack, errno));
  }
  auto pack_fd = open_folder_at(parent_fd.get(), std::string(kDevkitFolder), pack, &cannot_create);
  if (!pack_fd) {
    return std::unexpected(pack_fd.error());
  }
  for (const DevkitFile& file : devkit_files()) {
    if (auto written = write_pack_file(pack_fd->get(), pack, file.path, file.content); !written) {
      return std::unexpected(written.error());
    }
  }
  if (auto written = common::write_file_at(pack_fd->get(), kPackReadmeName, render_devkit_readme(config::kAppVersion));
      !written) {
    if (is_link_at(pack_fd->get(), kPackReadmeName)) {
      return std::unexpected(failure("cannot write", pack / kPackReadmeName, ELOOP));
    }
    return std::unexpected(written.error());
  }
  return files::path_text(pack);
}

std::span<const app::CommandEntry> plugin_author_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"export_plugin_devkit", K::Sync, &invoke_export_plugin_devkit},
      {"scaffold_plugin", K::Sync, &invoke_scaffold_plugin},
  };
  return kEntries;
}

}  // namespace corvane::extensions
