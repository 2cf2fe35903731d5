/*
 * Keeps the link between an original object and its conflict copy, one sync_conflicts row per
 * copy, with the names of the fields concerned stored as JSON text. record_conflict checks an
 * incoming descriptor against the objects table and merges it into any row the copy already has.
 * list_conflicts returns all rows, while live_descriptors and list_page keep only pairs in which
 * neither object is trashed or archived. load_pair finds the original of one copy, loads both
 * objects and adds a stamp to each, computed from its content and local revision.
 */
#include "sync/sync_conflicts.h"

#include <algorithm>
#include <array>

#include "common/sha256.h"
#include "common/uuid.h"
#include "sync/journal.h"

namespace corvane::sync {

json::Value Descriptor::to_json() const {
  json::Array names;
  names.reserve(fields.size());
  for (const auto& f : fields) names.emplace_back(f);
  json::Object out;
  // read_descriptor accepts exactly these three keys and refuses any other, so a key added here
  // must be added there too, or the output can no longer be read back.
  out.push_back("originalId", original_id);
  out.push_back("copyId", copy_id);
  out.push_back("fields", std::move(names));
  return json::Value(std::move(out));
}

// Text that is not a JSON list of strings gives an empty list instead of an error. A row with such
// text still yields its pair, and record_conflict then merges nothing from it.
std::vector<std::string> parse_field_list(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return {};
  auto names = json::to_string_list(*value);
  if (!names) return {};
  return std::move(*names);
}

namespace {

// Expects original_id, copy_id and fields as columns 0 to 2. Every query using it must start with
// them in this order; list_page adds its own columns behind.
sqlite::Result<Descriptor> descriptor_from_row(const sqlite::Row& row) {
  auto original = row.get_text(0);
  if (!original) return std::unexpected(original.error());
  auto copy = row.get_text(1);
  if (!copy) return std::unexpected(copy.error());
  auto fields = row.get_text(2);
  if (!fields) return std::unexpected(fields.error());
  return Descriptor{std::move(*original), std::move(*copy), parse_field_list(*fields)};
}

}  // namespace

// The inner joins also drop a conflict when either object row no longer exists. The query sets no
// order, so callers must not depend on one.
sqlite::Result<std::vector<Descriptor>> live_descriptors(sqlite::Connection& conn) {
  return conn.query_map(
      "SELECT c.original_id,c.copy_id,c.fields FROM sync_conflicts c\n"
      "        JOIN objects o ON o.id=c.original_id JOIN objects p ON p.id=c.copy_id\n"
      "        WHERE o.trashed_at IS NULL AND o.archived_at IS NULL AND p.trashed_at IS NULL "
      "AND p.archived_at IS NULL",
      {}, descriptor_from_row);
}

std::optional<Descriptor> read_descriptor(const json::Value& value) {
  constexpr std::array<std::string_view, 3> kKeys = {"originalId", "copyId", "fields"};
  // Pointers into `value`, one per key. A null slot means the key has not occurred, which serves
  // both the duplicate test and the check for missing keys. A key given as JSON null does fill its
  // slot and is refused later by the type checks.
  std::array<const json::Value*, 3> parts{};
  if (value.is_object()) {
    for (const auto& [key, v] : value.as_object()) {
      const auto at = std::find(kKeys.begin(), kKeys.end(), key);
      if (at == kKeys.end()) return std::nullopt;
      const auto*& slot = parts[static_cast<std::size_t>(at - kKeys.begin())];
      if (slot != nullptr) return std::nullopt;
      slot = &v;
    }
  } else if (value.is_array() && value.as_array().size() == parts.size()) {
    for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = &value.as_array()[i];
  } else {
    return std::nullopt;
  }
  for (const auto* part : parts) {
    if (part == nullptr) return std::nullopt;
  }
  if (!parts[0]->is_string() || !parts[1]->is_string()) return std::nullopt;
  auto fields = json::to_string_list(*parts[2]);
  if (!fields) return std::nullopt;
  return Descriptor{parts[0]->as_string(), parts[1]->as_string(), std::move(*fields)};
}

sqlite::Result<std::vector<Descriptor>> list_conflicts(sqlite::Connection& conn) {
  return conn.query_map("SELECT original_id, copy_id, fields FROM sync_conflicts ORDER BY copy_id",
                        {}, descriptor_from_row);
}

// The result points into `descriptors` and is valid only while that vector lives unchanged;
// load_pair copies what it needs.
const Descriptor* find_conflict_of_copy(const std::vector<Descriptor>& descriptors,
                                        std::string_view copy_id) {
  for (const auto& d : descriptors) {
    if (d.copy_id == copy_id) return &d;
  }
  return nullptr;
}

// `fields` stays the stored JSON text here; a caller that wants the names passes it through
// parse_field_list.
sqlite::Result<std::optional<RecordedOriginal>> recorded_original_of(sqlite::Connection& conn,
                                                                     std::string_view copy_id) {
  return conn.query_optional_row(
      "SELECT original_id,fields FROM sync_conflicts WHERE copy_id=?1", {copy_id},
      [](const sqlite::Row& row) -> sqlite::Result<RecordedOriginal> {
        auto original = row.get_text(0);
        if (!original) return std::unexpected(original.error());
        auto fields = row.get_text(1);
        if (!fields) return std::unexpected(fields.error());
        return RecordedOriginal{std::move(*original), std::move(*fields)};
      });
}

namespace {

// Repeated names count towards the maximum, since record_conflict removes duplicates only after
// this check.
bool acceptable_fields(const std::vector<std::string>& fields) {
  constexpr std::size_t kMaxFields = std::size(kConflictFieldNames);
  if (fields.empty() || fields.size() > kMaxFields) return false;
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) {
    return std::find(std::begin(kConflictFieldNames), std::end(kConflictFieldNames), f) !=
           std::end(kConflictFieldNames);
  });
}

}  // namespace

// False means the value was refused and nothing was written; an error comes only from the
// database. True means the row was inserted or its field list merged.
sqlite::Result<bool> record_conflict(sqlite::Connection& conn, const json::Value& value) {
  auto descriptor = read_descriptor(value);
  if (!descriptor) return false;
  if (!common::parse_uuid(descriptor->original_id) || !common::parse_uuid(descriptor->copy_id)) {
    return false;
  }
  if (descriptor->original_id == descriptor->copy_id) return false;
  if (!acceptable_fields(descriptor->fields)) return false;

  auto original = objects::get_object(conn, descriptor->original_id);
  if (!original) return std::unexpected(original.error());
  if (!*original) return false;
  auto copy = objects::get_object(conn, descriptor->copy_id);
  if (!copy) return std::unexpected(copy.error());
  if (!*copy) return false;
  // load_pair refuses pairs of different types as well, so such a row could never be opened from
  // there.
  if ((*original)->type != (*copy)->type) return false;

  auto recorded = recorded_original_of(conn, descriptor->copy_id);
  if (!recorded) return std::unexpected(recorded.error());
  std::vector<std::string> names = std::move(descriptor->fields);
  if (*recorded) {
    // A copy stays tied to its first original. The upsert below updates only `fields`, so without
    // this check the new names would be added to a row that names another original.
    if ((*recorded)->original_id != descriptor->original_id) return false;
    for (auto& name : parse_field_list((*recorded)->fields)) names.push_back(std::move(name));
  }
  // std::unique drops only neighbouring repeats, hence the sort. New names b, a with stored c, b
  // become a, b, b, c and then a, b, c; the stored list is thus sorted whatever order the names
  // came in.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  json::Array list(names.begin(), names.end());

  // `excluded.fields` is the value this INSERT offered, already the union of old and new names, so
  // overwriting loses none of the names read from the old row.
  auto written = conn.execute(
      "INSERT INTO sync_conflicts(copy_id,original_id,fields) VALUES(?1,?2,?3)\n"
      "        ON CONFLICT(copy_id) DO UPDATE SET fields=excluded.fields",
      {std::string_view(descriptor->copy_id), std::string_view(descriptor->original_id),
       json::write(json::Value(std::move(list)))});
  if (!written) return std::unexpected(written.error());
  return true;
}

// Hashes a JSON array of the serialized object and its local revision, such as [{...},12], so a
// change in either gives another stamp. An object without a revision gets null, which differs from
// revision 0. Changing the output of serialize_object changes the stamps too.
sqlite::Result<std::string> object_stamp(sqlite::Connection& conn, const objects::Object& object) {
  auto mark = local_revision_of(conn, object.id);
  if (!mark) return std::unexpected(mark.error());
  std::string text = "[";
  text += objects::serialize_object(object);
  text += ',';
  text += *mark ? std::to_string(**mark) : "null";
  text += ']';
  return common::sha256_hex(text);
}

json::Value ConflictListRow::to_json() const {
  json::Object out;
  out.push_back("descriptor", descriptor.to_json());
  out.push_back("title", title);
  out.push_back("copyTitle", copy_title);
  out.push_back("createdAt", created_at);
  return json::Value(std::move(out));
}

sqlite::Result<std::vector<ConflictListRow>> list_page(sqlite::Connection& conn,
                                                       std::int64_t offset) {
  // Pages hold 50 rows, so the second starts at offset 50; a negative offset reads the first.
  // copy_id settles equal creation times and keeps the order fixed between calls, without which a
  // row could show up on two pages or on none.
  return conn.query_map(
      "SELECT c.original_id,c.copy_id,c.fields,o.title,p.title,p.created_at FROM sync_conflicts c\n"
      "        JOIN objects o ON o.id=c.original_id JOIN objects p ON p.id=c.copy_id\n"
      "        WHERE p.trashed_at IS NULL AND p.archived_at IS NULL AND o.trashed_at IS NULL AND "
      "o.archived_at IS NULL\n"
      "        ORDER BY p.created_at,c.copy_id LIMIT 50 OFFSET ?1",
      {std::max<std::int64_t>(offset, 0)},
      [](const sqlite::Row& row) -> sqlite::Result<ConflictListRow> {
        auto descriptor = descriptor_from_row(row);
        if (!descriptor) return std::unexpected(descriptor.error());
        auto title = row.get_text(3);
        if (!title) return std::unexpected(title.error());
        auto copy_title = row.get_text(4);
        if (!copy_title) return std::unexpected(copy_title.error());
        auto created_at = row.get_int(5);
        if (!created_at) return std::unexpected(created_at.error());
        return ConflictListRow{std::move(*descriptor), std::move(*title), std::move(*copy_title),
                               *created_at};
      });
}

json::Value ConflictPair::to_json() const {
  json::Object out;
  out.push_back("original", objects::object_to_json(original));
  out.push_back("copy", objects::object_to_json(copy));
  // Null when the pair was formed from the caller's original id, with no recorded conflict behind
  // it.
  out.push_back("descriptor", descriptor ? descriptor->to_json() : json::Value(nullptr));
  out.push_back("originalStamp", original_stamp);
  out.push_back("copyStamp", copy_stamp);
  return json::Value(std::move(out));
}

// Errors are either short codes (unlinked, invalid_pair, not_found, unavailable) or the database's
// own text, all in the same string type.
std::expected<ConflictPair, std::string> load_pair(sqlite::Connection& conn,
                                                   std::string_view copy_id,
                                                   const std::optional<std::string>& original_id) {
  auto all = list_conflicts(conn);
  if (!all) return std::unexpected(all.error().to_string());
  std::optional<Descriptor> descriptor;
  std::string original_ref;
  // A recorded link outranks `original_id`, even if the two differ. The argument counts only for a
  // copy without a record, and `descriptor` then stays empty.
  if (const Descriptor* recorded = find_conflict_of_copy(*all, copy_id)) {
    descriptor = *recorded;
    original_ref = recorded->original_id;
  } else if (original_id) {
    original_ref = *original_id;
  } else {
    return std::unexpected(std::string("unlinked"));
  }
  if (original_ref == copy_id) return std::unexpected(std::string("invalid_pair"));

  auto original = objects::get_object(conn, original_ref);
  if (!original) return std::unexpected(original.error().to_string());
  if (!*original) return std::unexpected(std::string("not_found"));
  auto copy = objects::get_object(conn, copy_id);
  if (!copy) return std::unexpected(copy.error().to_string());
  if (!*copy) return std::unexpected(std::string("not_found"));
  // Tests whether a stamp is present, not its value, so a stamp of 0 hides the object too.
  const auto hidden = [](const objects::Object& o) { return o.trashed_at || o.archived_at; };
  if (hidden(**original) || hidden(**copy) || (*original)->type != (*copy)->type) {
    return std::unexpected(std::string("unavailable"));
  }
  // Both stamps are computed before the objects are moved into the result, since they need the
  // full contents.
  auto original_stamp = object_stamp(conn, **original);
  if (!original_stamp) return std::unexpected(original_stamp.error().to_string());
  auto copy_stamp = object_stamp(conn, **copy);
  if (!copy_stamp) return std::unexpected(copy_stamp.error().to_string());
  return ConflictPair{std::move(**original), std::move(**copy), std::move(descriptor),
                      std::move(*original_stamp), std::move(*copy_stamp)};
}

}  // namespace corvane::sync
