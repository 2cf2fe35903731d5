/*
 * Turns rows of the objects table into Object records or JSON, reads an Object back from JSON, and
 * fetches one object by id. For JSON a row takes one of two paths: if readable_object_row finds
 * the usual storage classes, the columns are used directly, otherwise the row goes through the
 * converting reads of object_from_row. Names and values are paired by position, so Column,
 * kFieldNames, ObjectField and the SELECT lists must keep the same order. get_object rests on
 * object_from_row and reads a refused row once more with its times cast.
 */
#include "objects/object.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>

#include "common/utf8.h"
#include "objects/object_rows.h"

namespace corvane::objects {
namespace {

// Every statement that returns objects selects one of the column lists first,
// so the ten columns always sit at these positions in this order; the row type
// of the wrapper reads by position.
enum Column : int {
  kId, kType, kTitle, kContent, kProps, kCreatedAt, kUpdatedAt, kArchivedAt, kTrashedAt, kParentId,
  kColumnCount
};

// Indexed by Column, and an index found here is cast to ObjectField, so an entry moved in one
// place must move in all: "props" sits at 4, as kProps and ObjectField::Props do.
constexpr std::array<std::string_view, kColumnCount> kFieldNames = {
    "id",         "type",       "title",       "content",    "props",
    "created_at", "updated_at", "archived_at", "trashed_at", "parent_id"};

// Moves the value into `out`, or the error into `err` with false as the answer, so that reads can
// be chained with || and stop at the first failure.
template <class T>
bool take(sqlite::Result<T>&& r, T& out, sqlite::Error& err) {
  if (!r) {
    err = std::move(r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}

}  // namespace

sqlite::Result<std::string> read_object_text(const sqlite::Row& row, int column) {
  if (row.storage(column) == sqlite::Row::Storage::Blob) {
    auto bytes = row.get_blob(column);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return common::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  return row.get_text(column);
}

namespace {

sqlite::Result<std::optional<std::string>> read_opt_text(const sqlite::Row& row, int column) {
  if (row.storage(column) == sqlite::Row::Storage::Null) return std::nullopt;
  return read_object_text(row, column);
}

// A finite value within the 64-bit range, cut toward zero.
std::optional<std::int64_t> whole_millis(double value) {
  // 2^63 is exact as a double; every double below it converts.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds differ because -2^63 fits in 64 bits and 2^63 does not; casting a NaN or an
  // out-of-range double would be undefined behaviour. 1700000000000.9 gives 1700000000000 and -1.5
  // gives -1.
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// Reads a text that is a number from end to end, apart from surrounding ASCII whitespace and a
// leading plus, which from_chars would refuse: " 1.7e12 " gives 1700000000000, while "12abc" and
// "" give none.
std::optional<std::int64_t> number_text_millis(std::string_view text) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char* end = text.data() + text.size();
  std::int64_t whole = 0;
  // Whole numbers are tried first because a double loses digits above 2^53: 9007199254740993 would
  // come back as 9007199254740992. "1.5" stops at the point, so `at` is not `end` and the real
  // parse takes over.
  if (auto [at, ec] = std::from_chars(text.data(), end, whole); ec == std::errc() && at == end) {
    return whole;
  }
  double real = 0;
  // from_chars also takes "inf" and "nan", which whole_millis turns away, as it does
  // 9223372036854775808, too large for the integer parse.
  if (auto [at, ec] = std::from_chars(text.data(), end, real); ec == std::errc() && at == end) {
    return whole_millis(real);
  }
  return std::nullopt;
}

}  // namespace

// Reals and numeric texts are converted here; an integer, a NULL, a blob, or a real or text that
// gave no number falls through to get_int, so an unusable value is reported with get_int's own
// error.
sqlite::Result<std::int64_t> read_object_millis(const sqlite::Row& row, int column) {
  std::optional<std::int64_t> millis;
  switch (row.storage(column)) {
    case sqlite::Row::Storage::Real: {
      auto real = row.get_double(column);
      if (!real) return std::unexpected(std::move(real.error()));
      millis = whole_millis(*real);
      break;
    }
    case sqlite::Row::Storage::Text:
      millis = number_text_millis(row.text_view(column));
      break;
    default:
      break;
  }
  if (millis) return *millis;
  return row.get_int(column);
}

namespace {

sqlite::Result<std::optional<std::int64_t>> read_opt_millis(const sqlite::Row& row, int column) {
  if (row.storage(column) == sqlite::Row::Storage::Null) return std::nullopt;
  return read_object_millis(row, column);
}

}  // namespace

sqlite::Result<Object> object_from_row(const sqlite::Row& row) {
  // With too few columns, the count is also the index of the first one missing: a row of four
  // columns names kFieldNames[4], "props".
  if (row.column_count() < kColumnCount) {
    return std::unexpected(sqlite::Error{sqlite::Error::Kind::InvalidColumnType, 0,
                                         fmt::format("Invalid column name: {}",
                                                     kFieldNames[row.column_count()])});
  }
  Object o;
  sqlite::Error err;
  // The chain runs in column order and stops at the first refusal, so `err` holds the error of the
  // leftmost bad column.
  if (!take(read_object_text(row, kId), o.id, err) || !take(read_object_text(row, kType), o.type, err) ||
      !take(read_object_text(row, kTitle), o.title, err) ||
      !take(read_object_text(row, kContent), o.content, err) ||
      !take(read_object_text(row, kProps), o.props, err) ||
      !take(read_object_millis(row, kCreatedAt), o.created_at, err) ||
      !take(read_object_millis(row, kUpdatedAt), o.updated_at, err) ||
      !take(read_opt_millis(row, kArchivedAt), o.archived_at, err) ||
      !take(read_opt_millis(row, kTrashedAt), o.trashed_at, err) ||
      !take(read_opt_text(row, kParentId), o.parent_id, err)) {
    return std::unexpected(std::move(err));
  }
  return o;
}

void report_unreadable_object_row(const sqlite::Row& row, const sqlite::Error& error) {
  std::string id = "(no id)";
  if (row.column_count() > kId) {
    if (auto text = read_object_text(row, kId)) id = std::move(*text);
  }
  std::fprintf(stderr, "skipped object row %s that cannot be read: %s\n",
               common::lossy_utf8(id).c_str(), error.to_string().c_str());
}

// The explicit copy is a temporary, so it picks the moving overload below instead of calling this
// one again.
json::Value object_to_json(const Object& o) { return object_to_json(Object(o)); }

// The JSON form from the ten values in field order.
json::Value object_json(std::array<json::Value, kColumnCount>&& values) {
  json::Object out;
  out.reserve(kColumnCount);
  for (int i = kId; i < kColumnCount; ++i) {
    out.emplace_back(kFieldNames[i], std::move(values[i]));
  }
  return json::Value(std::move(out));
}

// The list must follow Column, since object_json names values by position alone. An empty optional
// becomes a null member rather than a missing key.
json::Value object_to_json(Object&& o) {
  auto opt_int = [](const std::optional<std::int64_t>& v) {
    return v ? json::Value(*v) : json::Value(nullptr);
  };
  return object_json({std::move(o.id), std::move(o.type), std::move(o.title),
                      std::move(o.content), std::move(o.props), o.created_at, o.updated_at,
                      opt_int(o.archived_at), opt_int(o.trashed_at),
                      o.parent_id ? json::Value(std::move(*o.parent_id)) : json::Value(nullptr)});
}

namespace {

// Whether `row` holds the ten columns with the storage classes that
// object_from_row accepts, so they can be read without typed checks.
bool readable_object_row(const sqlite::Row& row) {
  using Storage = sqlite::Row::Storage;
  auto holds = [&](int column, Storage storage) { return row.storage(column) == storage; };
  auto optional = [&](int column, Storage storage) {
    return holds(column, storage) || holds(column, Storage::Null);
  };
  // The count comes first, so storage is not asked for columns the row lacks. False does not mean
  // unreadable: a title stored as a blob, or a created_at of 1.5, fails here and is still
  // converted by object_from_row.
  return row.column_count() >= kColumnCount && holds(kId, Storage::Text) &&
         holds(kType, Storage::Text) && holds(kTitle, Storage::Text) &&
         holds(kContent, Storage::Text) && holds(kProps, Storage::Text) &&
         holds(kCreatedAt, Storage::Integer) && holds(kUpdatedAt, Storage::Integer) &&
         optional(kArchivedAt, Storage::Integer) && optional(kTrashedAt, Storage::Integer) &&
         optional(kParentId, Storage::Text);
}

bool is_null(const sqlite::Row& row, int column) {
  return row.storage(column) == sqlite::Row::Storage::Null;
}

}  // namespace

sqlite::Result<json::Value> object_json_from_row(const sqlite::Row& row) {
  if (!readable_object_row(row)) {
    // The typed reads name the column at fault.
    auto object = object_from_row(row);
    if (!object) return std::unexpected(std::move(object.error()));
    return object_to_json(std::move(*object));
  }
  auto text = [&](int column) { return json::Value(row.text_view(column)); };
  auto opt_int = [&](int column) {
    return is_null(row, column) ? json::Value(nullptr) : json::Value(row.int_value(column));
  };
  return object_json({text(kId), text(kType), text(kTitle), text(kContent), text(kProps),
                      row.int_value(kCreatedAt), row.int_value(kUpdatedAt), opt_int(kArchivedAt),
                      opt_int(kTrashedAt),
                      is_null(row, kParentId) ? json::Value(nullptr) : text(kParentId)});
}

// `out` stays untouched on failure because the fallback appends once the whole value is built, and
// the direct path has no failing step after the storage check.
sqlite::Result<void> append_object_json_from_row(const sqlite::Row& row, std::string& out) {
  if (!readable_object_row(row)) {
    auto object = object_json_from_row(row);
    if (!object) return std::unexpected(std::move(object.error()));
    out += json::write(*object);
    return {};
  }
  out += '{';
  for (int column = kId; column < kColumnCount; ++column) {
    if (column > kId) out += ',';
    json::append_quoted(out, kFieldNames[column]);
    out += ':';
    switch (row.storage(column)) {
      case sqlite::Row::Storage::Null:
        out += "null";
        break;
      case sqlite::Row::Storage::Integer: {
        // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out
        // of room and `ec` needs no check.
        std::array<char, 24> digits;
        auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                       row.int_value(column));
        out.append(digits.data(), end);
        break;
      }
      default:
        json::append_quoted(out, row.text_view(column));
        break;
    }
  }
  out += '}';
  return {};
}

std::string serialize_object(const Object& object) { return json::write(object_to_json(object)); }

// The match's position becomes the enum value: "title" is at 2, ObjectField::Title. "Title" or
// "createdAt" matches nothing and gives Ignored.
ObjectField object_field_identifier(std::string_view key) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == key) return static_cast<ObjectField>(i);
  }
  return ObjectField::Ignored;
}

std::expected<Object, json::Error> object_from_json(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct Object"));
  Object o;
  std::array<bool, kColumnCount> seen{};
  for (const auto& [key, v] : value.as_object()) {
    const ObjectField field = object_field_identifier(key);
    if (field == ObjectField::Ignored) continue;
    const auto index = static_cast<std::size_t>(field);
    if (seen[index]) return std::unexpected(json::duplicate_field(kFieldNames[index]));
    seen[index] = true;

    auto text = [&](std::string& out) -> std::expected<void, json::Error> {
      auto s = json::to_string(v);
      if (!s) return std::unexpected(s.error());
      out = std::move(*s);
      return {};
    };
    auto integer = [&](std::int64_t& out) -> std::expected<void, json::Error> {
      auto n = json::to_i64(v);
      if (!n) return std::unexpected(n.error());
      out = *n;
      return {};
    };
    auto opt_integer = [&](std::optional<std::int64_t>& out) -> std::expected<void, json::Error> {
      if (v.is_null()) {
        out.reset();
        return {};
      }
      std::int64_t n = 0;
      if (auto r = integer(n); !r) return r;
      out = n;
      return {};
    };

    // Starts as success, so a branch that merely clears a field, like a null parent_id, needs no
    // assignment.
    std::expected<void, json::Error> r;
    switch (field) {
      case ObjectField::Id: r = text(o.id); break;
      case ObjectField::Type: r = text(o.type); break;
      case ObjectField::Title: r = text(o.title); break;
      case ObjectField::Content: r = text(o.content); break;
      case ObjectField::Props: r = text(o.props); break;
      case ObjectField::CreatedAt: r = integer(o.created_at); break;
      case ObjectField::UpdatedAt: r = integer(o.updated_at); break;
      case ObjectField::ArchivedAt: r = opt_integer(o.archived_at); break;
      case ObjectField::TrashedAt: r = opt_integer(o.trashed_at); break;
      case ObjectField::ParentId:
        if (v.is_null()) {
          o.parent_id.reset();
        } else {
          std::string parent;
          r = text(parent);
          if (r) o.parent_id = std::move(parent);
        }
        break;
      case ObjectField::Ignored: break;
    }
    // A bad value ends the read before missing fields are looked for, so with both faults the bad
    // value is reported.
    if (!r) return std::unexpected(r.error());
  }
  // Covers indexes 0 to 6 and names the lowest one missing; the three later fields may be absent
  // and then keep their empty optionals.
  for (int i = kId; i <= kUpdatedAt; ++i) {
    if (!seen[i]) return std::unexpected(json::missing_field(kFieldNames[i]));
  }
  return o;
}

// The second statement runs only when the first found a row that object_from_row refused. A
// database failure or a missing row ends the loop at once, so a well-formed object costs one read.
sqlite::Result<std::optional<Object>> get_object(sqlite::Connection& conn, std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM objects WHERE id = ?1", OBJECT_COLUMNS);
  // A row that another program left with a time that reads as no number, or
  // none: listings leave it out, so this read is how the window reaches it to
  // repair or delete it. Its times are read as SQLite's CAST gives them (the
  // leading number of a text, or 0), a missing creation or change time as 0.
  static const std::string cast_sql =
      "SELECT id, type, title, content, props, COALESCE(CAST(created_at AS INTEGER), 0), "
      "COALESCE(CAST(updated_at AS INTEGER), 0), CAST(archived_at AS INTEGER), CAST(trashed_at AS INTEGER),"
      "(SELECT to_id FROM relations WHERE from_id = id AND kind = 'in' LIMIT 1) AS parent_id "
      "FROM objects WHERE id = ?1";
  // Keeps the first refusal, and is set by the time the loop ends, since both passes must refuse
  // to get there. A row with a NULL title, which no cast mends, is reported with this error.
  std::optional<sqlite::Error> refused;
  // In the cast pass a created_at of "12 May" reads as 12 and "abc" as 0. A NULL archived_at stays
  // none, but "abc" there gives 0, so the object comes back with an archive time.
  for (const std::string* read : {&sql, &cast_sql}) {
    auto stmt = conn.prepare_cached(*read);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind({id}); !b) return std::unexpected(b.error());
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return std::optional<Object>{};
    auto object = object_from_row(stmt->row());
    if (object) return std::optional<Object>(std::move(*object));
    if (!refused) refused = std::move(object.error());
  }
  return std::unexpected(std::move(*refused));
}

// Loads the whole object to learn that it is there, so a row which get_object can read in neither
// way counts as an error, not as absent.
std::expected<void, std::string> ensure_object_exists(sqlite::Connection& conn,
                                                      std::string_view id) {
  auto object = get_object(conn, id);
  if (!object) return std::unexpected(object.error().to_string());
  if (!*object) return std::unexpected(fmt::format("object not found: {}", id));
  return {};
}

}  // namespace corvane::objects
