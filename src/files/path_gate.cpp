/*
 * Decides whether a path may be used by reducing it to its canonical form and comparing that,
 * component by component, with the linked entries and the plugins folder. The entries come from a
 * text file that is read and canonicalised again on each check, so no list is held in memory
 * between calls. Adding and revoking an entry both load the list, change it and replace the file
 * while holding one mutex; checks and listings take no lock. Callers should go on with the
 * canonical path they get back, since that is the one that was compared.
 */
#include "files/path_gate.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "common/capped_read.h"
#include "common/file_write.h"
#include "common/os_error.h"
#include "common/text.h"
#include "common/utf8.h"

namespace corvane::files {
namespace {

// The largest possible cap means the list is not cut short; a truncated list would be written back
// by the next change. Every read error becomes none.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
  auto content = common::read_file_prefix(file, std::numeric_limits<std::uint64_t>::max());
  if (!content) {
    return std::nullopt;
  }
  return std::move(*content);
}

// Serialises every read-modify-write of linked-folders.txt in this process,
// so that two pickers closing at once both keep their entry.
std::mutex linked_file_mutex;

// Going through path_text keeps the file valid UTF-8, without which load_linked_folders would
// discard the whole list. There is no newline after the last entry, and an empty list gives an
// empty file.
std::string joined_texts(const std::vector<std::filesystem::path>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    out += path_text(entries[i]);
  }
  return out;
}

// Whether `path` is its own canonical form: absolute, no ".", ".." or empty
// component (no doubled or trailing "/"), shorter than PATH_MAX, and it opens
// without following any link. realpath would return such a path unchanged,
// one lookup per component each; here one openat2 call tells. Any failure
// (an older kernel or a filter refusing the call among them) answers false
// and leaves the answer, and the error, to realpath.
bool canonical_already(const std::string& path) {
  // PATH_MAX counts the terminating NUL, hence ">=". An embedded NUL would make the system call
  // see only the part before it, while the caller would get the whole path back.
  if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX ||
      path.find('\0') != std::string::npos) {
    return false;
  }
  // "/" alone has no components and skips the loop. "/a//b" and "/a/" each yield an empty name and
  // are refused.
  if (path.size() > 1) {
    std::string_view rest = std::string_view(path).substr(1);
    while (true) {
      const std::size_t slash = rest.find('/');
      const std::string_view name = rest.substr(0, slash);
      if (name.empty() || name == "." || name == "..") {
        return false;
      }
      if (slash == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(slash + 1);
    }
  }
  // The structure must start zeroed, as the kernel refuses a non-zero mode when no file is being
  // created. O_PATH needs no read permission on the target, and RESOLVE_NO_SYMLINKS makes a link
  // in any component, the last included, fail the call.
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd < 0) {
    return false;
  }
  ::close(static_cast<int>(fd));
  return true;
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> canonicalize(const std::filesystem::path& path) {
  if (canonical_already(path.native())) {
    return path;
  }
  // realpath rather than std::filesystem::canonical: the latter turns the empty
  // path into EINVAL instead of the system's own answer.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    // errno has to be read before any other call can overwrite it.
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  std::filesystem::path out(resolved);
  // Given a null buffer, realpath allocates the result with malloc, so it is released with free.
  std::free(resolved);
  return out;
}

std::string lossy_utf8(std::string_view bytes) { return common::lossy_utf8(bytes); }

std::string lossy_utf8_reusing(std::string&& bytes) { return common::lossy_utf8_reusing(std::move(bytes)); }

bool well_formed_utf8(std::string_view bytes) { return common::well_formed_utf8(bytes); }

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// Walks both paths in step and fails as soon as `path` runs out or differs. An empty root would
// contain everything, and a trailing "/" on the root would add an empty component that children do
// not match; canonical roots have neither.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) {
      return false;
    }
  }
  return true;
}

// Takes no lock itself: register_linked_path and revoke_granted_folder call it while holding
// linked_file_mutex, which is not recursive.
std::vector<std::filesystem::path> load_linked_folders(const app::AppHandle& app) {
  std::vector<std::filesystem::path> entries;
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) {
    return entries;
  }
  std::optional<std::string> content = read_whole(*dir / kLinkedFoldersFile);
  // One invalid byte anywhere discards the whole list, so access is then refused rather than
  // granted on a partial reading.
  if (!content || !common::is_valid_utf8(*content)) {
    return entries;
  }
  std::string_view rest = *content;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    line = common::trim(line);
    if (line.empty()) {
      continue;
    }
    // An entry that no longer resolves is skipped, and the next change that rewrites the file
    // leaves it out for good.
    if (auto canonical = canonicalize(std::filesystem::path(line))) {
      entries.push_back(std::move(*canonical));
    }
  }
  return entries;
}

std::expected<void, std::string> register_linked_path(const app::AppHandle& app,
                                                      const std::filesystem::path& canonical) {
  // Held from the load to the replace. If it covered only the write, two callers could start from
  // the same list and the later one would erase the other's entry.
  std::lock_guard lock(linked_file_mutex);
  std::vector<std::filesystem::path> entries = load_linked_folders(app);
  for (const auto& entry : entries) {
    if (entry == canonical) {
      return {};
    }
  }
  entries.push_back(canonical);
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  std::error_code ec;
  // The app-data folder may not exist yet when the first path is linked; an existing one is not an
  // error.
  std::filesystem::create_directories(*dir, ec);
  if (ec) {
    return std::unexpected(common::os_error_text(ec));
  }
  return common::replace_file(*dir / kLinkedFoldersFile, joined_texts(entries));
}

std::optional<std::filesystem::path> plugins_dir(const app::AppHandle& app) {
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) {
    return std::nullopt;
  }
  const std::filesystem::path folder = *dir / kPluginsFolder;
  // Mostly there is no such folder: one stat tells, where canonicalising
  // would look up every component on its own. A path that cannot be stat'ed
  // cannot be canonicalised either.
  struct stat meta {};
  if (::stat(folder.c_str(), &meta) != 0) {
    return std::nullopt;
  }
  auto canonical = canonicalize(folder);
  if (!canonical) {
    return std::nullopt;
  }
  return *canonical;
}

std::expected<std::filesystem::path, std::string> resolve_linked_path(const app::AppHandle& app,
                                                                      std::string_view path) {
  // Canonicalising comes before any comparison, so "..", doubled slashes and links cannot make an
  // outside path look as if it lay below an entry. The path must therefore exist, even to be
  // refused as outside.
  auto resolved = canonicalize(std::filesystem::path(path));
  if (!resolved) {
    std::string text = "cannot access ";
    text.append(path).append(": ").append(common::os_error_text(resolved.error()));
    return std::unexpected(std::move(text));
  }
  const std::filesystem::path& canonical = *resolved;
  std::vector<std::filesystem::path> entries = load_linked_folders(app);
  // The plugins folder counts as one more entry for this check only; it is never written to the
  // file or listed.
  if (auto plugins = plugins_dir(app)) {
    entries.push_back(std::move(*plugins));
  }
  for (const auto& entry : entries) {
    if (path_within(canonical, entry)) {
      return canonical;
    }
  }
  return std::unexpected(std::string(kOutsideLinkedText));
}

std::expected<std::filesystem::path, std::string> require_linked_dir(const app::AppHandle& app,
                                                                     std::string_view path) {
  auto resolved = resolve_linked_path(app, path);
  if (!resolved) {
    return resolved;
  }
  std::error_code ec;
  // With the error code given, a failed lookup yields false instead of an exception and is
  // reported as not a directory. The message shows the canonical path, not the text received.
  if (!std::filesystem::is_directory(*resolved, ec)) {
    return std::unexpected(path_text(*resolved) + " is not a directory");
  }
  return resolved;
}

std::expected<std::filesystem::path, std::string> require_linked_file(const app::AppHandle& app,
                                                                      std::string_view path) {
  auto resolved = resolve_linked_path(app, path);
  if (!resolved) {
    return resolved;
  }
  std::error_code ec;
  // Devices, sockets and pipes are refused along with folders.
  if (!std::filesystem::is_regular_file(*resolved, ec)) {
    return std::unexpected(path_text(*resolved) + " is not a file");
  }
  return resolved;
}

// These are the texts to hand to revoke_granted_folder, which compares in the same form.
std::vector<std::string> list_granted_folders(const app::AppHandle& app) {
  std::vector<std::string> texts;
  for (const auto& entry : load_linked_folders(app)) {
    texts.push_back(path_text(entry));
  }
  return texts;
}

std::expected<std::vector<std::string>, std::string> revoke_granted_folder(const app::AppHandle& app,
                                                                           std::string_view path) {
  std::lock_guard lock(linked_file_mutex);
  std::vector<std::filesystem::path> kept;
  for (auto& entry : load_linked_folders(app)) {
    // Compares texts and does not canonicalise `path`, so another spelling of the same folder
    // removes nothing. The file is rewritten even when no entry matched.
    if (path_text(entry) != path) {
      kept.push_back(std::move(entry));
    }
  }
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  if (auto written = common::replace_file(*dir / kLinkedFoldersFile, joined_texts(kept)); !written) {
    return std::unexpected(written.error());
  }
  std::vector<std::string> texts;
  for (const auto& entry : kept) {
    texts.push_back(path_text(entry));
  }
  return texts;
}

}  // namespace corvane::files
