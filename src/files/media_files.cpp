/*
 * Stores, reads, measures, finds and deletes image files in one folder, and works out which of
 * them are still in use. A new image goes through the folder's size check, a fresh UUID name and
 * resolve_media_file to an exclusive write, and then the plugin's ownership list gains the name.
 * For cleaning up, names are picked out of object text, media_file_is_referenced filters them
 * against the database, and delete_media_files unlinks what it is given. That last step does not
 * look at references itself, so the filter has to run before it. The folder and the ownership
 * records in sync_state are the state these functions share.
 */
#include "files/media_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/json.h"
#include "common/os_error.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "common/uuid.h"
#include "sync/journal.h"

namespace corvane::files {

namespace {

// Groups of 8, 4, 4, 4 and 12 hex digits with four hyphens between them: 32 + 4 = 36 bytes.
constexpr std::size_t kStemLength = 36;
// The extensions in the order in which find_media_file_names groups its result.
constexpr std::array<std::string_view, 7> kMediaExtensions = {"png",  "jpg", "jpeg", "gif",
                                                              "webp", "svg", "bmp"};

// One bound pattern serves all three columns. EXISTS answers with a single row holding 0 or 1, so
// the reader has no "no row" case to handle, and UNION ALL avoids the duplicate removal of a plain
// UNION.
constexpr std::string_view kReferencedSql =
    "SELECT EXISTS(\n"
    "             SELECT 1 FROM objects WHERE content LIKE ?1 OR props LIKE ?1\n"
    "             UNION ALL\n"
    "             SELECT 1 FROM history WHERE patch LIKE ?1\n"
    "         )";

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// UUID shape over exactly kStemLength bytes; `lower_only` refuses "A"-"F".
bool is_uuid_stem(std::string_view stem, bool lower_only) {
  // With the length fixed here, the loop is sure to meet all four hyphen positions; a shorter text
  // cannot pass by ending before one.
  if (stem.size() != kStemLength) return false;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const char c = stem[i];
    // A hyphen is required at these four offsets and refused elsewhere, since it fails the digit
    // test in the other branch.
    if (is_hyphen_position(i)) {
      if (c != '-') return false;
    } else if (lower_only ? !is_lower_hex(c) : common::hex_digit_value(c) < 0) {
      return false;
    }
  }
  return true;
}

// Plain range tests, because std::isalnum depends on the locale and is undefined for negative char
// values, which bytes of UTF-8 text can be.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Every key of an ownership record, and none other, sorts inside this range:
// ';' follows ':' in byte order.
constexpr std::string_view kOwnedMediaSql =
    "SELECT value FROM sync_state WHERE key >= 'plugin_media_owner:' AND key < 'plugin_media_owner;'";

// The hex escape "\x89" ends before "P", which is no hex digit, so the literal holds exactly the
// eight bytes counted.
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegSignature("\xff\xd8\xff", 3);
// The tag follows the four bytes of "RIFF" and a four-byte length: 4 + 4 = 8.
constexpr std::size_t kWebpTagOffset = 8;
// A WebP file must hold more than its RIFF header and tag.
constexpr std::size_t kWebpShortest = 13;

// The size test has to come first: substr throws when the offset lies past the end of `bytes`.
bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view sig) {
  return bytes.size() >= offset + sig.size() && bytes.substr(offset, sig.size()) == sig;
}

std::string owner_key(std::string_view plugin_id) {
  std::string key(kOwnerRecordPrefix);
  key += plugin_id;
  return key;
}

// Appends `name` to the plugin's ownership record, keeping it sorted and
// without duplicates. The caller holds AppState's lock.
std::expected<void, std::string> record_owner(sqlite::Connection& conn, std::string_view plugin_id,
                                              const std::string& name) {
  const std::string key = owner_key(plugin_id);
  // The record is read, changed and written back as a whole. Two callers doing this at once could
  // each drop the other's name, which is why the lock is required.
  auto stored = sync::get_sync_state(conn, key);
  if (!stored) {
    return std::unexpected(stored.error().to_string());
  }
  std::vector<std::string> names;
  // Two layers: `stored` tells whether the query worked, `*stored` whether the key has a value. A
  // plugin's first image therefore starts from an empty list instead of failing.
  if (*stored) {
    names = parse_owned_media_list(**stored).value_or(std::vector<std::string>{});
  }
  names.push_back(name);
  // std::unique drops only neighbouring equals, so the sort must run first. With "b", "a" stored
  // and "b" added: b a b, sorted a b b, then a b.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  json::Array list;
  list.reserve(names.size());
  // The strings are moved out here, so `names` must not be read after this loop.
  for (auto& n : names) {
    list.emplace_back(std::move(n));
  }
  if (auto written = sync::set_sync_state(conn, key, json::write(json::Value(std::move(list)))); !written) {
    return std::unexpected(written.error().to_string());
  }
  return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> media_dir(const app::AppHandle& app) {
  auto data_dir = app::resolve_app_data_dir(app);
  if (!data_dir) {
    return std::unexpected(data_dir.error());
  }
  std::filesystem::path folder = *data_dir / kMediaFolderName;
  std::error_code ec;
  // The return value is false when the folder already exists, so only `ec` tells a failure. The
  // error_code form also keeps filesystem errors from being thrown.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(common::os_error_text(ec));
  }
  return folder;
}

std::expected<std::filesystem::path, std::string> resolve_media_file(const app::AppHandle& app,
                                                                     std::string_view name) {
  // An accepted name is made of hex digits, hyphens, one dot and a known extension, so neither a
  // separator nor ".." can reach the join below.
  if (!is_media_file_name(name)) {
    return std::unexpected("not a media filename: " + std::string(name));
  }
  auto folder = media_dir(app);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  std::filesystem::path path = *folder / std::string(name);
  // A second barrier behind the name rule: a name with a separator, or an absolute one, would give
  // the joined path another parent than the folder.
  if (!path.has_parent_path() || path.parent_path() != *folder) {
    return std::unexpected(std::string("media path escapes the media directory"));
  }
  struct stat meta {};
  // A failed lstat lets the path through, which store_media_file needs, as its new name does not
  // exist yet. A link that appears after this test is still refused by O_NOFOLLOW when the file is
  // opened.
  if (::lstat(path.c_str(), &meta) == 0 && S_ISLNK(meta.st_mode)) {
    return std::unexpected(std::string("media entry is a symbolic link"));
  }
  return path;
}

std::uint64_t media_folder_size(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return 0;
  }
  // This descriptor belongs to `dir` and is closed by closedir; it must not be closed separately.
  const int dir_fd = ::dirfd(dir);
  std::uint64_t total = 0;
  // readdir also yields "." and "..", which fail the S_ISREG test because they are directories.
  while (const dirent* entry = ::readdir(dir)) {
    struct stat meta {};
    if (::fstatat(dir_fd, entry->d_name, &meta, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(meta.st_mode)) {
      total += static_cast<std::uint64_t>(meta.st_size);
    }
  }
  ::closedir(dir);
  return total;
}

bool image_bytes_match_extension(std::string_view name, std::string_view bytes) {
  // For "a.b.png" the last dot gives "png". A bare "png" works too, so a caller may pass just an
  // extension.
  const auto dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
  if (ext == "png") {
    return starts_with_at(bytes, 0, kPngSignature);
  }
  if (ext == "jpg" || ext == "jpeg") {
    return starts_with_at(bytes, 0, kJpegSignature);
  }
  if (ext == "gif") {
    return starts_with_at(bytes, 0, "GIF87a") || starts_with_at(bytes, 0, "GIF89a");
  }
  if (ext == "bmp") {
    return starts_with_at(bytes, 0, "BM");
  }
  if (ext == "webp") {
    // Bytes 4 to 7 hold the RIFF length and are not compared.
    return bytes.size() >= kWebpShortest && starts_with_at(bytes, 0, "RIFF") &&
           starts_with_at(bytes, kWebpTagOffset, "WEBP");
  }
  // SVG ends up here: it is XML text, with no fixed opening bytes to compare.
  return false;
}

std::optional<std::vector<std::string>> parse_owned_media_list(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) {
    return std::nullopt;
  }
  // Valid JSON of another shape, such as an object, ends like a parse failure. record_owner then
  // starts a new list, and plugin_owned_media goes on to the next record.
  auto list = json::to_string_list(*parsed);
  if (!list) {
    return std::nullopt;
  }
  return std::move(*list);
}

std::expected<void, std::string> write_new_media_file(const std::filesystem::path& path,
                                                      std::string_view bytes) {
  constexpr mode_t kFileMode = 0644;
  // O_EXCL makes an existing entry fail the open instead of being overwritten. That failure
  // returns before the unlink below can run, so a file that was already there is not removed.
  common::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!fd.ok()) {
    return std::unexpected(common::os_error_text(errno));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than offered. If 4 of 10 are taken, the next round starts at
    // offset 4 with 6 left.
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A write that makes no progress is a failure too (a full disk can
      // answer 0): there is no error number for it, so it reads as ENOSPC.
      const int error = n < 0 ? errno : ENOSPC;
      ::unlink(path.c_str());
      // `error` was saved before the unlink, which may itself change errno.
      return std::unexpected(common::os_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::string, std::string> read_media_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the entry is a FIFO; the file type test
  // below then refuses it.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) {
    return std::unexpected(common::os_error_text(errno));
  }
  struct stat meta {};
  // Asking the open descriptor, not the path, ties the type and size tests to the very file that
  // is read below, even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &meta) != 0) {
    return std::unexpected(common::os_error_text(errno));
  }
  if (!S_ISREG(meta.st_mode)) {
    // Only a FIFO or device could be here: the name rule keeps folders out.
    return std::unexpected(common::os_error_text(EINVAL));
  }
  if (static_cast<std::uint64_t>(meta.st_size) > kMaxImageBytes) {
    return std::unexpected(std::string(kImageTooLargeText));
  }
  // One byte past the cap tells a file that grew since the fstat.
  std::string bytes(std::min<std::uint64_t>(static_cast<std::uint64_t>(meta.st_size), kMaxImageBytes) + 1, '\0');
  std::size_t filled = 0;
  // An unchanged file of 100 bytes gets a buffer of 101: the reads fill 100, the next one answers
  // 0 and the loop ends without growing the buffer.
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::unexpected(common::os_error_text(errno));
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
    // A full buffer means that the file grew. The buffer doubles (101, 202, 404) up to one byte
    // past the cap; once that byte is filled, no resize follows and the loop ends.
    if (filled == bytes.size() && filled <= kMaxImageBytes) {
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxImageBytes + 1));
    }
  }
  if (filled > kMaxImageBytes) {
    return std::unexpected(std::string(kImageTooLargeText));
  }
  // Cuts off the zero bytes that no read has filled.
  bytes.resize(filled);
  return bytes;
}

std::expected<std::string, std::string> store_media_file(const app::AppHandle& app, app::AppState& state,
                                                         std::string_view plugin_id, std::string_view bytes,
                                                         std::string_view ext) {
  auto folder = media_dir(app);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  // All plain files in the folder count, whoever stored them. With 4,294,967,290 bytes present, an
  // image of 6 bytes still fits and one of 7 does not.
  if (media_folder_size(*folder) + bytes.size() > kMediaFolderCap) {
    return std::unexpected(std::string("the media folder is at its size limit"));
  }
  // `ext` comes without a dot and is first judged by resolve_media_file, which also demands that
  // the UUID text be lower case.
  const std::string name = common::new_uuid_v4_text() + "." + std::string(ext);
  auto path = resolve_media_file(app, name);
  if (!path) {
    return std::unexpected(path.error());
  }
  if (auto written = write_new_media_file(*path, bytes); !written) {
    return std::unexpected(written.error());
  }
  if (!plugin_id.empty()) {
    // The lock is taken only now, so the folder scan and the file write do not hold up other users
    // of the database.
    auto conn = state.db.lock();
    if (auto recorded = record_owner(**conn, plugin_id, name); !recorded) {
      return std::unexpected(recorded.error());
    }
  }
  return "media/" + name;
}

sqlite::Result<std::vector<std::string>> plugin_owned_media(sqlite::Connection& conn) {
  auto stmt = conn.prepare_cached(kOwnedMediaSql);
  if (!stmt) {
    return std::unexpected(stmt.error());
  }
  std::vector<std::string> owned;
  for (;;) {
    auto has = stmt->step();
    if (!has) {
      return std::unexpected(has.error());
    }
    if (!*has) {
      break;
    }
    auto value = stmt->row().get_text(0);
    if (!value) {
      return std::unexpected(value.error());
    }
    if (auto names = parse_owned_media_list(*value)) {
      owned.insert(owned.end(), names->begin(), names->end());
    }
  }
  // Two records may hold the same name. The sorted order is also a precondition of the binary
  // search in media_file_is_referenced.
  std::sort(owned.begin(), owned.end());
  owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
  return owned;
}

bool is_media_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  // The comparison is exact, so "PNG" is refused.
  if (std::find(kMediaExtensions.begin(), kMediaExtensions.end(), ext) == kMediaExtensions.end()) {
    return false;
  }
  return is_uuid_stem(name.substr(0, dot), /*lower_only=*/true);
}

std::vector<std::string> find_media_file_names(std::string_view text) {
  std::vector<std::string> names;
  for (std::string_view ext : kMediaExtensions) {
    std::string needle(1, '.');
    needle += ext;
    // The text is searched once for each extension, which is what groups the result by extension
    // and not by place in the text.
    for (auto pos = text.find(needle); pos != std::string_view::npos;
         pos = text.find(needle, pos + 1)) {
      const std::size_t after = pos + needle.size();
      // ".jpeg" must not count as ".jpg" nor ".pngx" as ".png".
      if (after < text.size() && is_ascii_alnum(text[after])) continue;
      // Besides ruling out a stem that is too short, this keeps the unsigned subtraction below
      // from wrapping around.
      if (pos < kStemLength) continue;
      // Every byte of an accepted stem is ASCII, so it cannot begin inside a
      // multi-byte character.
      const std::string_view stem = text.substr(pos - kStemLength, kStemLength);
      // Upper-case digits pass here, so the result can hold names that is_media_file_name refuses.
      // The byte before the stem is not examined, so no "media/" is needed.
      if (!is_uuid_stem(stem, /*lower_only=*/false)) continue;
      std::string name = std::string(stem) + needle;
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
      }
    }
  }
  return names;
}

sqlite::Result<std::vector<std::string>> object_media_files(sqlite::Connection& conn,
                                                            std::string_view id) {
  auto stmt = conn.prepare_cached("SELECT content, props FROM objects WHERE id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({id}); !b) return std::unexpected(b.error());
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::vector<std::string>{};
  auto content = stmt->row().get_text(0);
  if (!content) return std::unexpected(content.error());
  auto props = stmt->row().get_text(1);
  if (!props) return std::unexpected(props.error());

  std::vector<std::string> names = find_media_file_names(*content);
  // The temporary list lives until the loop ends, so its strings can be moved from.
  for (std::string& name : find_media_file_names(*props)) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

sqlite::Result<std::vector<std::string>> media_file_is_referenced(
    sqlite::Connection& conn, const std::vector<std::string>& names) {
  // Loaded once for the whole batch. An owned name counts as in use and is left out of the answer
  // without a query.
  auto owned = plugin_owned_media(conn);
  if (!owned) {
    return std::unexpected(owned.error());
  }
  std::vector<std::string> unreferenced;
  for (const std::string& name : names) {
    if (std::binary_search(owned->begin(), owned->end(), name)) {
      continue;
    }
    // The leading "%" rules out an index lookup, so each name that gets here costs a scan of the
    // tables up to the first hit.
    auto referenced = conn.query_row(kReferencedSql, {"%" + name + "%"},
                                     [](const sqlite::Row& row) { return row.get_int(0); });
    if (!referenced) return std::unexpected(referenced.error());
    if (*referenced == 0) unreferenced.push_back(name);
  }
  return unreferenced;
}

std::uint64_t delete_media_files(const app::AppHandle& app, const std::vector<std::string>& names) {
  // media_dir is not used here because it would create the folder.
  auto data_dir = app::resolve_app_data_dir(app);
  if (!data_dir) return 0;
  const std::filesystem::path folder = *data_dir / kMediaFolderName;

  std::uint64_t removed = 0;
  for (const std::string& name : names) {
    const std::filesystem::path path = folder / name;
    // A name with a separator, "." or "..", or no name at all, would reach
    // outside the folder or the folder itself.
    const std::filesystem::path leaf = path.filename();
    // "a/b.png" and "../b.png" have a plain last part but another parent, and an absolute name
    // replaces the folder in the join. An empty name keeps the right parent, so only the test for
    // an empty last part stops it.
    if (leaf.empty() || leaf == "." || leaf == ".." || path.parent_path() != folder) continue;

    std::error_code ec;
    // The size must be read before the unlink. On failure file_size returns the largest uintmax_t,
    // so `ec` decides whether `size` may be added.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // unlink, unlike std::filesystem::remove, never removes a directory.
    if (::unlink(path.c_str()) == 0) removed += ec ? 0 : size;
  }
  return removed;
}

}  // namespace corvane::files
