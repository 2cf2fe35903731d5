#include <cctype>

#include <fmt/format.h>

#include "ai/api_turn.h"
#include "db/database.h"
#include "mcp/ai_reading.h"
#include "objects/object.h"

namespace corvane::ai {
namespace {

constexpr std::string_view kDatabaseFile = "corvane.db";

// The newest live records the reading rule lets through, filtered before the
// limit so that the limit counts readable records only.
const std::string& readable_records_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL AND {}(type, props, ?1) "
      "ORDER BY updated_at DESC LIMIT ?2",
      objects::VISIBLE_OBJECT_COLUMNS, mcp::kAiMayReadSqlFunction);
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

// Line feeds become blanks (carriage returns stay); the first
// kContextContentChars characters are kept.
void append_short_content(std::string& out, std::string_view content) {
  std::size_t chars = 0;
  for (char c : content) {
    if (!is_continuation_byte(c)) {
      if (chars == kContextContentChars) {
        return;
      }
      ++chars;
    }
    out += c == '\n' ? ' ' : c;
  }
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
  std::string text(kContextHeader);
  text += '\n';
  for (;;) {
    auto has = stmt->step();
    if (!has) {
      return as_text(has.error());
    }
    if (!*has) {
      break;
    }
    auto object = objects::object_from_row(stmt->row());
    if (!object) {
      return as_text(object.error());
    }
    auto readable = mcp::ai_readable_object(std::move(*object), *policy);
    if (!readable) {
      continue;
    }
    text += fmt::format("- [{}] {} (id: {})\n  properties: {}\n  content: ", readable->type, readable->title,
                        readable->id, readable->props);
    append_short_content(text, readable->content);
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
