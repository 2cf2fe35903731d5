/*
 * Loads a queued cleanup request and judges each proposed note against the database as it stands
 * now. Stored item text becomes RequestItem values, of which the id picks the object and the
 * version records what was seen when the item was proposed. Versions are built by feeding eight
 * columns of one row and then the sorted container ids into one SHA-256, so the two halves must
 * run in that order. The check reads the row, applies the cheaper refusals first and finishes the
 * hash last, since a snapshot's hash can be finished just once.
 */
#include "mcp/cleanup_request.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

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
  // False means a duplicate or a non-string; a member that is merely absent leaves this true with
  // `value` null, so callers must test both.
  bool ok = true;
  const json::Value* value = nullptr;
};

// Walks the whole object instead of stopping at the first match, which is how a repeated key is
// noticed. The returned pointer borrows from `object` and is valid only while that object lives.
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

// Accepts both item shapes. ["a", "T", "v1"] gives id "a", title "T", version "v1"; {"id": "a",
// "version": "v1"} gives the same with an empty title. An array of any other length is refused,
// and so is a title that is present but not a string, such as null. Members with other names are
// ignored.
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

// Writes the shortest digits that read back as the same double, never with an exponent: 0.5 gives
// "0.5", 5.0 gives "5" and 1e21 gives a 1 with 21 zeros. This text goes into the hash, so changing
// its form changes the version of a row that holds a real. The smallest negative subnormal needs
// 327 characters (sign, "0." and 324 digits), which fits the buffer.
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

// Frames each value so that neighbouring ones cannot run together: "ab" then "c" feeds S2:abS1:c,
// while "a" then "bc" feeds S1:aS2:bc. An absent value feeds N and an empty one S0:, so NULL and
// "" stay apart.
void hash_piece(common::Sha256& hash, std::optional<std::string_view> value) {
  if (!value) {
    hash.update(std::string_view("N"));
    return;
  }
  hash.update(std::string_view("S"));
  hash.update(std::to_string(value->size()));
  hash.update(std::string_view(":"));
  hash.update(*value);
}

// One column into the version: "N" for NULL, else its text.
void hash_column(common::Sha256& hash, const sqlite::Statement& stmt, int index) {
  sqlite3_stmt* handle = stmt.handle();
  // Chooses by the storage class of the value in this row, not by the declared column type. The
  // class itself is not hashed: integer 5, real 5.0 and text "5" all feed S1:5.
  switch (sqlite3_column_type(handle, index)) {
    case SQLITE_NULL:
      hash_piece(hash, std::nullopt);
      return;
    case SQLITE_INTEGER:
      hash_piece(hash, std::to_string(sqlite3_column_int64(handle, index)));
      return;
    case SQLITE_FLOAT:
      hash_piece(hash, real_text(sqlite3_column_double(handle, index)));
      return;
    default: {
      // Text and blob alike: the bytes, read as UTF-8.
      const void* bytes = sqlite3_column_blob(handle, index);
      // Asked for after the blob pointer, the order SQLite recommends, so that the size belongs to
      // the bytes just fetched.
      const int size = sqlite3_column_bytes(handle, index);
      // SQLite gives a null pointer for a zero-length blob. NULL columns were dealt with above, so
      // this one counts as empty text.
      if (bytes == nullptr) {
        hash_piece(hash, std::string_view());
        return;
      }
      const std::string_view text(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
      // Well-formed bytes are hashed where they lie. Otherwise the length in the frame is that of
      // the converted text, not of the column.
      if (files::well_formed_utf8(text)) {
        hash_piece(hash, text);
        return;
      }
      hash_piece(hash, files::lossy_utf8(text));
      return;
    }
  }
}

// The positions of the eight hashed columns (id, type, title, content, props,
// updated_at, archived_at, trashed_at): in the version's own statement, and
// in a row of the object column list, where created_at sits between.
constexpr std::size_t kHashedColumns = 8;
using VersionColumns = std::array<int, kHashedColumns>;
// Both lists must name the same columns in the same order. If they drift apart,
// object_snapshot_version and the snapshot path give different versions for an unchanged object,
// and check_cleanup_item reports it as changed.
constexpr VersionColumns kVersionColumnsAlone = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr VersionColumns kVersionColumnsInObjectRow = {0, 1, 2, 3, 4, 6, 7, 8};

void hash_columns(common::Sha256& hash, const sqlite::Statement& stmt, const VersionColumns& columns) {
  for (const int index : columns) {
    hash_column(hash, stmt, index);
  }
}

// The cached statement `sql` bound to the object id and stepped onto its row;
// none when no object has the id.
sqlite::Result<std::optional<sqlite::Statement>> step_object_row(sqlite::Connection& conn, std::string_view sql,
                                                                 std::string_view id) {
  auto stmt = conn.prepare_cached(sql);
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
  // The statement is handed over still standing on its row, so the caller can read columns without
  // stepping; stepping again would leave that row.
  return std::optional<sqlite::Statement>(std::move(*stmt));
}

// Adds the object's sorted container ids to the hash of its columns and
// gives the digest in hex.
sqlite::Result<std::string> finish_version(sqlite::Connection& conn, std::string_view id, common::Sha256& hash) {
  auto containers = conn.query_map("SELECT to_id FROM relations WHERE from_id = ?1 AND kind = 'in'", {id},
                                   [](const sqlite::Row& row) { return row.get_text(0); });
  if (!containers) {
    return std::unexpected(containers.error());
  }
  // Sorting here makes the version independent of the order in which the query returns rows:
  // containers "b" and "a" join to "a,b" and feed S3:a,b. An object without containers feeds S0:.
  std::ranges::sort(*containers);
  std::string joined;
  for (std::size_t i = 0; i < containers->size(); ++i) {
    if (i > 0) {
      joined += ',';
    }
    joined += (*containers)[i];
  }
  hash_piece(hash, joined);
  // Finishing ends the hash, so neither function that calls this may add to the same one
  // afterwards.
  return common::to_hex(hash.finish());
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

// The caller cannot tell damaged text from a stored "[]", as both come back as an empty list.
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
        // Filled by position, so this order must match the first four selected columns; items,
        // status, expires_at and created_at follow as columns 4 to 7. A change to the SELECT has
        // to be mirrored here.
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
        // Damaged items text does not fail the load: the request comes back with its other fields
        // and an empty list.
        request.items = parse_request_items(*items);
        request.status = std::move(*status);
        request.expires_at = *expires_at;
        request.created_at = *created_at;
        return request;
      });
}

sqlite::Result<std::optional<std::string>> object_snapshot_version(sqlite::Connection& conn, std::string_view id) {
  common::Sha256 hash;
  {
    // The enclosing block destroys the statement before finish_version runs its own query, so the
    // object's row is not held open during the second read.
    auto stmt = step_object_row(
        conn, "SELECT id, type, title, content, props, updated_at, archived_at, trashed_at FROM objects WHERE id = ?1",
        id);
    if (!stmt) {
      return std::unexpected(stmt.error());
    }
    if (!*stmt) {
      return std::nullopt;
    }
    hash_columns(hash, **stmt, kVersionColumnsAlone);
  }
  return finish_version(conn, id, hash);
}

sqlite::Result<std::optional<ObjectSnapshot>> read_object_snapshot(sqlite::Connection& conn, std::string_view id) {
  // The statement of get_object, so the Object is its answer.
  static const std::string sql = fmt::format("SELECT {} FROM objects WHERE id = ?1", objects::OBJECT_COLUMNS);
  // `sql` is static, so the column list is formatted once and each call passes the same text to
  // prepare_cached.
  auto stmt = step_object_row(conn, sql, id);
  if (!stmt) {
    return std::unexpected(stmt.error());
  }
  if (!*stmt) {
    return std::nullopt;
  }
  auto object = objects::object_from_row((*stmt)->row());
  if (!object) {
    return std::unexpected(object.error());
  }
  // The hash starts out empty inside the snapshot and is filled there from the row the Object came
  // from, so both describe a single read.
  std::optional<ObjectSnapshot> snapshot(std::in_place, ObjectSnapshot{std::move(*object), common::Sha256()});
  hash_columns(snapshot->columns, **stmt, kVersionColumnsInObjectRow);
  return snapshot;
}

sqlite::Result<std::string> finish_snapshot_version(sqlite::Connection& conn, ObjectSnapshot& snapshot) {
  return finish_version(conn, snapshot.object.id, snapshot.columns);
}

// EXISTS yields one row even when nothing matches, so query_row suits. Only the relation counts: a
// child that is itself trashed or archived still makes its container non-empty.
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

// Reads the object and passes it to the overload below, with a missing object as null. The
// snapshot is local, so spending its hash there affects nobody else.
sqlite::Result<std::optional<std::string>> check_cleanup_item(sqlite::Connection& conn, const RequestItem& item,
                                                              std::string_view scope_id,
                                                              const std::optional<std::string>& favourite_id) {
  auto snapshot = read_object_snapshot(conn, item.id);
  if (!snapshot) {
    return std::unexpected(snapshot.error());
  }
  return check_cleanup_item(conn, item, *snapshot ? &**snapshot : nullptr, scope_id, favourite_id);
}

// Has three outcomes: an error for a database failure, a text for the first problem found, and an
// empty optional when the item passes. The tests on the row already read come first, followed by
// those that need further queries.
sqlite::Result<std::optional<std::string>> check_cleanup_item(sqlite::Connection& conn, const RequestItem& item,
                                                              ObjectSnapshot* snapshot, std::string_view scope_id,
                                                              const std::optional<std::string>& favourite_id) {
  if (snapshot == nullptr) {
    return "no longer exists";
  }
  const objects::Object& object = snapshot->object;
  if (object.type != "note") {
    return "not a note";
  }
  if (object.archived_at || object.trashed_at) {
    return "already trashed or archived";
  }
  // The favourite is compared by id and needs no mark in its props.
  if (props_protect(object.props) || (favourite_id && *favourite_id == item.id)) {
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
  // Reached only after the other tests pass, so an item refused earlier leaves the hash
  // unfinished. The containers are read here, which means that moving the note to another
  // container changes its version even when its own row is untouched.
  auto version = finish_snapshot_version(conn, *snapshot);
  if (!version) {
    return std::unexpected(version.error());
  }
  // An exact text comparison: the digest is in lower-case hex, so the same digits in upper case
  // would count as a change.
  if (*version != item.version) {
    return "changed since the AI looked at it";
  }
  return std::nullopt;
}

}  // namespace corvane::mcp
