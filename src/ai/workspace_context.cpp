#include <algorithm>
#include <array>
#include <iterator>
#include <cctype>

#include <fmt/format.h>

#include "ai/api_turn.h"
#include "db/database.h"
#include "mcp/ai_reading.h"

namespace corvane::ai {
namespace {

constexpr std::string_view kDatabaseFile = "corvane.db";
constexpr std::size_t kIdColumn = 0;
constexpr std::size_t kTypeColumn = 1;
constexpr std::size_t kTitleColumn = 2;
constexpr std::size_t kContentColumn = 3;
constexpr std::size_t kPropsColumn = 4;
constexpr std::size_t kColumns = 5;
using RowTexts = std::array<std::string_view, kColumns>;

// The row's texts, valid until the statement steps; a column of another
// storage class gives the typed read's error.
std::expected<RowTexts, std::string> row_texts(const sqlite::Row& row) {
  RowTexts out;
  for (std::size_t i = 0; i < kColumns; ++i) {
    const int column = static_cast<int>(i);
    if (row.storage(column) != sqlite::Row::Storage::Text) {
      auto typed = row.get_text(column);
      return std::unexpected(typed ? std::string("column is not text") : typed.error().to_string());
    }
    out[i] = row.text_view(column);
  }
  return out;
}

// The newest live records the reading rule lets through, filtered before the
// limit so that the limit counts readable records only. Props come as stored:
// the rule's view of them drops every "_" member, hidden ones included.
const std::string& readable_records_sql() {
  static const std::string sql = fmt::format(
      "SELECT id, type, title, content, props FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL "
      "AND {}(type, props, ?1) ORDER BY updated_at DESC LIMIT ?2",
      mcp::kAiMayReadSqlFunction);
  return sql;
}

// A "file:" URI naming the path's bytes exactly, every byte outside the
// unreserved characters and "/" percent-encoded, so that a folder name that
// is not UTF-8 still names that folder.
std::string file_uri(const std::string& path) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  constexpr unsigned kNibble = 4;
  constexpr unsigned kLowNibble = 0x0F;
  std::string uri = "file:";
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain && byte < 0x80) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> kNibble];
      uri += kHex[byte & kLowNibble];
    }
  }
  return uri;
}

bool is_continuation_byte(char c) {
  constexpr unsigned char kContinuationMask = 0xC0;
  constexpr unsigned char kContinuationBits = 0x80;
  return (static_cast<unsigned char>(c) & kContinuationMask) == kContinuationBits;
}

// The byte length of the first `limit` characters of UTF-8 `text` (all of it
// when shorter). Counts character starts a block at a time: the block is as
// long as the characters still missing, so it never takes in one too many,
// and the count runs without an early exit.
std::size_t prefix_bytes(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  std::size_t chars = 0;
  while (chars < limit && end < text.size()) {
    const std::size_t block = std::min(limit - chars, text.size() - end);
    const std::string_view part = text.substr(end, block);
    chars += static_cast<std::size_t>(
        std::count_if(part.begin(), part.end(), [](char c) { return !is_continuation_byte(c); }));
    end += block;
  }
  // The last character counted may go on past the block.
  while (end < text.size() && is_continuation_byte(text[end])) {
    ++end;
  }
  return end;
}

// Line feeds become blanks (carriage returns stay); the first
// kContextContentChars characters are kept.
void append_short_content(std::string& out, std::string_view content) {
  content = content.substr(0, prefix_bytes(content, kContextContentChars));
  for (std::size_t lf = content.find('\n'); lf != std::string_view::npos; lf = content.find('\n')) {
    out.append(content.substr(0, lf));
    out += ' ';
    content.remove_prefix(lf + 1);
  }
  out.append(content);
}

std::expected<std::string, std::string> digest(sqlite::Connection& conn) {
  auto as_text = [](const sqlite::Error& e) { return std::unexpected(e.to_string()); };
  if (auto r = mcp::register_ai_reading_rule(conn); !r) {
    return as_text(r.error());
  }
  auto policy = mcp::read_ai_read_policy(conn);
  if (!policy) {
    return as_text(policy.error());
  }
  auto stmt = conn.prepare_cached(readable_records_sql());
  if (!stmt) {
    return as_text(stmt.error());
  }
  const std::int64_t include_finance = policy->include_finance ? 1 : 0;
  if (auto b = stmt->bind({include_finance, static_cast<std::int64_t>(kContextRecords)}); !b) {
    return as_text(b.error());
  }
  std::string text;
  // Room for the usual case: the limit and one more entry.
  text.reserve(2 * kContextStopBytes);
  text += kContextHeader;
  text += '\n';
  for (;;) {
    auto has = stmt->step();
    if (!has) {
      return as_text(has.error());
    }
    if (!*has) {
      break;
    }
    auto row = row_texts(stmt->row());
    if (!row) {
      return std::unexpected(row.error());
    }
    const RowTexts& r = *row;
    // The statement let only readable rows through, so the props are a JSON object.
    auto props = json::parse(r[kPropsColumn]);
    if (!props || !props->is_object()) {
      continue;
    }
    const std::string visible =
        json::write(json::Value(mcp::ai_visible_props(std::move(props->as_object()), *policy)));
    fmt::format_to(std::back_inserter(text), "- [{}] {} (id: {})\n  properties: {}\n  content: ", r[kTypeColumn],
                   r[kTitleColumn], r[kIdColumn], visible);
    append_short_content(text, r[kContentColumn]);
    text += '\n';
    if (text.size() > kContextStopBytes) {
      break;
    }
  }
  return text;
}

}  // namespace

std::expected<std::string, std::string> build_workspace_context(const app::AppHandle& app) {
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  const std::filesystem::path path = *dir / kDatabaseFile;
  auto conn = db::open_database(file_uri(path.native()));
  if (!conn) {
    return std::unexpected(conn.error().to_string());
  }
  return digest(**conn);
}

}  // namespace corvane::ai
