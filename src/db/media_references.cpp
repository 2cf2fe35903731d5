// Step 27: references to workspace media files, stored by older releases as
// absolute paths or asset-protocol URLs, become "media/<file name>".
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/migrations.h"
#include "common/text.h"

namespace corvane::db {
namespace {

using sqlite::Connection;
using sqlite::Result;

constexpr std::array<std::string_view, 7> kImageExtensions = {"png",  "jpg", "jpeg", "gif",
                                                              "webp", "svg", "bmp"};
constexpr std::size_t kUuidLength = 36;
constexpr std::string_view kMediaPrefix = "media/";
// Lengths of "media/" + a UUID + "." + a three- or four-letter extension.
constexpr std::size_t kShortCanonicalLength = 46;
constexpr std::size_t kLongCanonicalLength = 47;

// Asset URLs as the web view wrote them: its own scheme, and the address under
// which the Windows web view served that scheme, in both of its forms.
constexpr std::array<std::string_view, 3> kAssetPrefixes = {
    "asset://", "http://asset.localhost/", "https://asset.localhost/"};
// The media folder as it shows in an absolute path, plain or percent-encoded.
constexpr std::array<std::string_view, 4> kMediaFolderMarks = {"media/", "media\\", "media%5c",
                                                               "media%2f"};

struct Replacement {
  std::size_t token_start;
  std::size_t uuid_start;
  std::size_t extension_end;
  auto operator<=>(const Replacement&) const = default;
};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_lower_uuid(std::string_view s) {
  if (s.size() != kUuidLength) {
    return false;
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') {
        return false;
      }
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool is_token_delimiter(char32_t c) {
  switch (c) {
    case '"': case '\'': case '(': case ')': case ',':
    case ';': case '<': case '>': case '[': case ']':
      return true;
    default:
      return common::is_white_space(c);
  }
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character that ends at byte `end`, and where it starts. A byte that is
// not part of a well-formed sequence counts as a character of its own, which
// is never a delimiter.
char32_t char_before(std::string_view text, std::size_t end, std::size_t& start) {
  std::size_t q = end - 1;
  while (q > 0 && end - q < 4 && is_continuation(static_cast<unsigned char>(text[q]))) {
    --q;
  }
  const auto lead = static_cast<unsigned char>(text[q]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  }
  if (length == 0 || q + length != end) {
    start = end - 1;
    return 0xFFFD;
  }
  for (std::size_t i = q + 1; i < end; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  start = q;
  return value;
}

std::size_t token_start_before(std::string_view text, std::size_t pos) {
  while (pos > 0) {
    std::size_t previous = 0;
    if (is_token_delimiter(char_before(text, pos, previous))) {
      break;
    }
    pos = previous;
  }
  return pos;
}

bool starts_with_any(std::string_view s, const auto& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}

bool is_absolute_path(std::string_view s) {
  return s.starts_with('/') || s.starts_with("\\\\") ||
         (s.size() >= 2 && s[1] == ':' && is_ascii_alpha(s[0]));
}

bool names_media_folder(std::string_view s) {
  return std::any_of(kMediaFolderMarks.begin(), kMediaFolderMarks.end(),
                     [&](std::string_view mark) { return s.find(mark) != std::string_view::npos; });
}

// Whether the reference in `token` (already lower-cased) is one to rewrite.
bool needs_rewrite(std::string_view token) {
  if ((token.size() == kShortCanonicalLength || token.size() == kLongCanonicalLength) &&
      token.starts_with(kMediaPrefix)) {
    return false;
  }
  if (starts_with_any(token, kAssetPrefixes)) {
    return true;
  }
  if (token.find("://") != std::string_view::npos) {
    return false;  // a URL of another kind, file URLs included
  }
  return is_absolute_path(token) && names_media_folder(token);
}

std::vector<Replacement> find_replacements(std::string_view text) {
  std::vector<Replacement> found;
  for (std::string_view extension : kImageExtensions) {
    std::string needle(1, '.');
    needle.append(extension);
    std::size_t from = 0;
    for (std::size_t p; (p = text.find(needle, from)) != std::string_view::npos;) {
      const std::size_t end = p + needle.size();
      from = end;
      if (end < text.size() && is_ascii_alnum(text[end])) {
        continue;
      }
      if (p < kUuidLength) {
        continue;
      }
      const std::size_t uuid_start = p - kUuidLength;
      if (!is_lower_uuid(text.substr(uuid_start, kUuidLength))) {
        continue;
      }
      const std::size_t token_start = token_start_before(text, uuid_start);
      if (needs_rewrite(common::ascii_lower(text.substr(token_start, end - token_start)))) {
        found.push_back({token_start, uuid_start, end});
      }
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> normalize_media_references(std::string_view text) {
  std::vector<Replacement> replacements = find_replacements(text);
  if (replacements.empty()) {
    return std::nullopt;
  }
  std::sort(replacements.begin(), replacements.end());
  std::string out;
  out.reserve(text.size());
  std::size_t copied_to = 0;
  for (const Replacement& r : replacements) {
    // A second reference inside a token already rewritten stays as it is.
    if (r.token_start < copied_to) {
      continue;
    }
    out.append(text.substr(copied_to, r.token_start - copied_to));
    out.append(kMediaPrefix);
    out.append(text.substr(r.uuid_start, r.extension_end - r.uuid_start));
    copied_to = r.extension_end;
  }
  out.append(text.substr(copied_to));
  return out;
}

Result<void> migrate_v27_media_references(Connection& conn) {
  struct Row {
    std::string id, content, props;
  };
  // Everything is read before the first update so that no read cursor on
  // objects stays open while rows are rewritten.
  auto rows = conn.query_map("SELECT id, content, props FROM objects", {},
                             [](const sqlite::Row& row) -> Result<Row> {
                               auto id = row.get_text(0);
                               if (!id) return std::unexpected(id.error());
                               auto content = row.get_text(1);
                               if (!content) return std::unexpected(content.error());
                               auto props = row.get_text(2);
                               if (!props) return std::unexpected(props.error());
                               return Row{std::move(*id), std::move(*content), std::move(*props)};
                             });
  if (!rows) {
    return std::unexpected(rows.error());
  }
  for (const Row& row : *rows) {
    auto content = normalize_media_references(row.content);
    auto props = normalize_media_references(row.props);
    if (!content && !props) {
      continue;
    }
    auto updated = conn.execute("UPDATE objects SET content = ?2, props = ?3 WHERE id = ?1",
                                {row.id, content ? *content : row.content,
                                 props ? *props : row.props});
    if (!updated) {
      return std::unexpected(updated.error());
    }
  }
  return {};
}

}  // namespace corvane::db
