#include "files/media_files.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "common/text.h"

namespace corvane::files {

namespace {

constexpr std::size_t kStemLength = 36;
// The extensions in the order in which find_media_file_names groups its result.
constexpr std::array<std::string_view, 7> kMediaExtensions = {"png",  "jpg", "jpeg", "gif",
                                                              "webp", "svg", "bmp"};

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
  if (stem.size() != kStemLength) return false;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const char c = stem[i];
    if (is_hyphen_position(i)) {
      if (c != '-') return false;
    } else if (lower_only ? !is_lower_hex(c) : common::hex_digit_value(c) < 0) {
      return false;
    }
  }
  return true;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool is_media_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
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
    for (auto pos = text.find(needle); pos != std::string_view::npos;
         pos = text.find(needle, pos + 1)) {
      const std::size_t after = pos + needle.size();
      // ".jpeg" must not count as ".jpg" nor ".pngx" as ".png".
      if (after < text.size() && is_ascii_alnum(text[after])) continue;
      if (pos < kStemLength) continue;
      // Every byte of an accepted stem is ASCII, so it cannot begin inside a
      // multi-byte character.
      const std::string_view stem = text.substr(pos - kStemLength, kStemLength);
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
  for (std::string& name : find_media_file_names(*props)) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

sqlite::Result<std::vector<std::string>> media_file_is_referenced(
    sqlite::Connection& conn, const std::vector<std::string>& names) {
  std::vector<std::string> unreferenced;
  for (const std::string& name : names) {
    auto referenced = conn.query_row(kReferencedSql, {"%" + name + "%"},
                                     [](const sqlite::Row& row) { return row.get_int(0); });
    if (!referenced) return std::unexpected(referenced.error());
    if (*referenced == 0) unreferenced.push_back(name);
  }
  return unreferenced;
}

std::uint64_t delete_media_files(const app::AppHandle& app, const std::vector<std::string>& names) {
  auto data_dir = app::resolve_app_data_dir(app);
  if (!data_dir) return 0;
  const std::filesystem::path folder = *data_dir / kMediaFolderName;

  std::uint64_t removed = 0;
  for (const std::string& name : names) {
    const std::filesystem::path path = folder / name;
    // A name with a separator, "." or "..", or no name at all, would reach
    // outside the folder or the folder itself.
    const std::filesystem::path leaf = path.filename();
    if (leaf.empty() || leaf == "." || leaf == ".." || path.parent_path() != folder) continue;

    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // unlink, unlike std::filesystem::remove, never removes a directory.
    if (::unlink(path.c_str()) == 0) removed += ec ? 0 : size;
  }
  return removed;
}

}  // namespace corvane::files
