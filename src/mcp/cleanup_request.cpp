#include "mcp/cleanup_request.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/sha256.h"
#include "files/path_gate.h"
#include "mcp/cleanup_scopes.h"
#include "objects/object.h"

namespace corvane::mcp {

namespace {

// Room for the longest fixed-notation double (the smallest subnormal has 324
// fraction digits).
constexpr std::size_t kRealTextCapacity = 400;

// Reads one JSON string member exactly once: none when absent, an error when
// it is given twice or is not a string.
struct MemberRead {
  bool ok = true;
  const json::Value* value = nullptr;
};

MemberRead single_string_member(const json::Object& object, std::string_view key) {
  MemberRead read;
  for (const auto& [name, value] : object) {
    if (name != key) {
      continue;
    }
    if (read.value != nullptr || !value.is_string()) {
      return {false, nullptr};
    }
    read.value = &value;
  }
  return read;
}

std::optional<RequestItem> item_from_json(const json::Value& value) {
  if (value.is_array()) {
    constexpr std::size_t kTupleSize = 3;
    const auto& parts = value.as_array();
    if (parts.size() != kTupleSize ||
        !std::ranges::all_of(parts, [](const json::Value& part) { return part.is_string(); })) {
      return std::nullopt;
    }
    return RequestItem{parts[0].as_string(), parts[1].as_string(), parts[2].as_string()};
  }
  if (!value.is_object()) {
    return std::nullopt;
  }
  const auto& object = value.as_object();
  auto id = single_string_member(object, "id");
  auto version = single_string_member(object, "version");
  auto title = single_string_member(object, "title");
  if (!id.ok || !version.ok || !title.ok || id.value == nullptr || version.value == nullptr) {
    return std::nullopt;
  }
  return RequestItem{id.value->as_string(), title.value != nullptr ? title.value->as_string() : std::string(),
                     version.value->as_string()};
}

std::string real_text(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  std::array<char, kRealTextCapacity> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) {
    return {};
  }
  return std::string(buffer.data(), end);
}

// One column as the version hashes it: none for NULL, else its text.
std::optional<std::string> column_text(const sqlite::Statement& stmt, int index) {
  sqlite3_stmt* handle = stmt.handle();
  switch (sqlite3_column_type(handle, index)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(handle, index));
    case SQLITE_FLOAT:
      return real_text(sqlite3_column_double(handle, index));
    default: {
      // Text and blob alike: the bytes, read as UTF-8.
      const void* bytes = sqlite3_column_blob(handle, index);
      const int size = sqlite3_column_bytes(handle, index);
      if (bytes == nullptr) {
        return std::string();
      }
      return files::lossy_utf8(std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size)));
    }
  }
}

void hash_piece(common::Sha256& hash, const std::optional<std::string>& value) {
  if (!value) {
    hash.update(std::string_view("N"));
    return;
  }
  hash.update(std::string_view("S"));
  hash.update(std::to_string(value->size()));
  hash.update(std::string_view(":"));
  hash.update(*value);
}

// Whether the props text protects its note: not a JSON object, or a
// "_protected" member whose value is anything but false.
bool props_protect(std::string_view props) {
  auto parsed = json::parse(props);
  if (!parsed || !parsed->is_object()) {
    return true;
  }
  for (const auto& [name, value] : parsed->as_object()) {
    if (name == "_protected" && !(value.is_bool() && !value.as_bool())) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<RequestItem> parse_request_items(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) {
    return {};
  }
  std::vector<RequestItem> items;
  items.reserve(parsed->as_array().size());
  for (const auto& element : parsed->as_array()) {
    auto item = item_from_json(element);
    if (!item) {
      return {};
    }
    items.push_back(std::move(*item));
  }
  return items;
}

sqlite::Result<std::optional<CleanupRequest>> load_cleanup_request(sqlite::Connection& conn, std::string_view id) {
  return conn.query_optional_row(
      "SELECT session_id, client, reason, scope_id, items, status, expires_at, created_at FROM "
      "mcp_cleanup_requests WHERE id = ?1",
      {id}, [](const sqlite::Row& row) -> sqlite::Result<CleanupRequest> {
        CleanupRequest request;
        std::string* texts[] = {&request.session_id, &request.client, &request.reason, &request.scope_id};
        int index = 0;
        for (std::string* text : texts) {
          auto value = row.get_text(index++);
          if (!value) {
            return std::unexpected(value.error());
          }
          *text = std::move(*value);
        }
        auto items = row.get_text(index++);
        auto status = row.get_text(index++);
        auto expires_at = row.get_int(index++);
        auto created_at = row.get_int(index++);
        if (!items) {
          return std::unexpected(items.error());
        }
        if (!status) {
          return std::unexpected(status.error());
        }
        if (!expires_at) {
          return std::unexpected(expires_at.error());
        }
        if (!created_at) {
          return std::unexpected(created_at.error());
        }
        request.items = parse_request_items(*items);
        request.status = std::move(*status);
        request.expires_at = *expires_at;
        request.created_at = *created_at;
        return request;
      });
}

sqlite::Result<std::optional<std::string>> object_snapshot_version(sqlite::Connection& conn, std::string_view id) {
  constexpr int kHashedColumns = 8;
  common::Sha256 hash;
  {
    auto stmt = conn.prepare_cached(
        "SELECT id, type, title, content, props, updated_at, archived_at, trashed_at FROM objects WHERE id = ?1");
    if (!stmt) {
      return std::unexpected(stmt.error());
    }
    if (auto bound = stmt->bind({id}); !bound) {
      return std::unexpected(bound.error());
    }
    auto found = stmt->step();
    if (!found) {
      return std::unexpected(found.error());
    }
    if (!*found) {
      return std::nullopt;
    }
    for (int index = 0; index < kHashedColumns; ++index) {
      hash_piece(hash, column_text(*stmt, index));
    }
  }
  auto containers = conn.query_map("SELECT to_id FROM relations WHERE from_id = ?1 AND kind = 'in'", {id},
                                   [](const sqlite::Row& row) { return row.get_text(0); });
  if (!containers) {
    return std::unexpected(containers.error());
  }
  std::ranges::sort(*containers);
  std::string joined;
  for (std::size_t i = 0; i < containers->size(); ++i) {
    if (i > 0) {
      joined += ',';
    }
    joined += (*containers)[i];
  }
  hash_piece(hash, joined);
  return common::to_hex(hash.finish());
}

sqlite::Result<bool> has_children(sqlite::Connection& conn, std::string_view id) {
  return conn.query_row("SELECT EXISTS(SELECT 1 FROM relations WHERE to_id = ?1 AND kind = 'in')", {id},
                        [](const sqlite::Row& row) -> sqlite::Result<bool> {
                          auto value = row.get_int(0);
                          if (!value) {
                            return std::unexpected(value.error());
                          }
                          return *value != 0;
                        });
}

sqlite::Result<std::optional<std::string>> check_cleanup_item(sqlite::Connection& conn, const RequestItem& item,
                                                              std::string_view scope_id,
                                                              const std::optional<std::string>& favourite_id) {
  auto object = objects::get_object(conn, item.id);
  if (!object) {
    return std::unexpected(object.error());
  }
  if (!*object) {
    return "no longer exists";
  }
  if ((*object)->type != "note") {
    return "not a note";
  }
  if ((*object)->archived_at || (*object)->trashed_at) {
    return "already trashed or archived";
  }
  if (props_protect((*object)->props) || (favourite_id && *favourite_id == item.id)) {
    return "protected";
  }
  auto children = has_children(conn, item.id);
  if (!children) {
    return std::unexpected(children.error());
  }
  if (*children) {
    return "contains other items";
  }
  auto inside = in_cleanup_scope(conn, item.id, scope_id);
  if (!inside) {
    return std::unexpected(inside.error());
  }
  if (!*inside) {
    return "outside the scopes you allowed";
  }
  auto version = object_snapshot_version(conn, item.id);
  if (!version) {
    return std::unexpected(version.error());
  }
  if (!*version || **version != item.version) {
    return "changed since the AI looked at it";
  }
  return std::nullopt;
}

}  // namespace corvane::mcp
