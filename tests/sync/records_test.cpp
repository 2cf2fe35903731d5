/*
 * Checks how the four kinds of sync record are read from JSON, and how a stored tombstone is
 * looked up. A table pairs each input text with the expected outcome; read() parses the text,
 * hands it to the reader for its kind and turns either the record or the error into one string to
 * compare. Each kind can arrive as a map with named fields or as a sequence in fixed field order,
 * and the exact error wording is part of what is checked. The lookup runs against real databases,
 * one at the current schema version and one at an older version without the table.
 */
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "db/schema_fixture.h"
#include "sync/records.h"

namespace corvane::sync {
namespace {

// Picks the reader that read() applies, since the same text gives a different outcome for each
// kind.
enum class Record { Object, Tombstone, Relation, RelationTombstone };

// What a reader makes of `text`: the record in a compact printed form, or
// "error: {message}".
std::string read(Record record, std::string_view text) {
  auto value = json::parse(text);
  // Worded unlike a reader's error, so a typing mistake in a test input cannot pass for an
  // expected refusal.
  if (!value) return "unparsable test input: " + value.error().to_string();
  // Generic because each reader returns its own result type. It is called for failures, so the
  // empty string is there just to complete the function.
  auto print = [](const auto& r) -> std::string {
    if (!r) return "error: " + r.error().to_string();
    return "";
  };
  switch (record) {
    case Record::Object: {
      // Printed by the serializer, which writes the fields in a fixed order and absent optional
      // ones as null. Comparing its text therefore checks the whole object at once.
      auto r = read_sync_object(*value);
      return r ? objects::serialize_object(*r) : print(r);
    }
    // Times are signed 64-bit integers: -5 and 9223372036854775807 are accepted, and one more than
    // the latter is out of range. A number written with a fraction or an exponent counts as
    // floating point even when whole, so 1e3 is refused as `1000.0`.
    case Record::Tombstone: {
      auto r = SyncTombstone::from_json(*value);
      return r ? fmt::format("{} {}", r->object_id, r->deleted_at) : print(r);
    }
    // Printed in the order from, to, kind, time whatever the order of the input. A `deleted_at`
    // does not stand in for the missing `created_at`; it is passed over as an unknown field.
    case Record::Relation: {
      auto r = SyncRelation::from_json(*value);
      return r ? fmt::format("{} {} {} {}", r->from_id, r->to_id, r->kind, r->created_at) : print(r);
    }
    // Has the same shape as a relation apart from the name of its time field, so the printed form
    // alone does not tell the two apart.
    case Record::RelationTombstone: {
      auto r = SyncRelationTombstone::from_json(*value);
      return r ? fmt::format("{} {} {} {}", r->from_id, r->to_id, r->kind, r->deleted_at) : print(r);
    }
  }
  // Each enumerator returns inside the switch; this satisfies the compiler for values outside the
  // enumeration.
  return "";
}

// Serves as input and as expected output, so its key order and spacing must be exactly those of
// the serializer. `props` is a string that happens to hold JSON, not a nested object.
constexpr const char* kFull =
    R"({"id":"a","type":"note","title":"T","content":"{}","props":"{\"x\":1}","created_at":1,)"
    R"("updated_at":2,"archived_at":3,"trashed_at":4,"parent_id":"p"})";

// `expected` is compared in full, either the printed record or "error: " followed by the reader's
// message.
struct Case {
  Record record;
  const char* input;
  const char* expected;
};

// In map form unknown fields are skipped, and names are case-sensitive, so "ID" does not clash
// with "id". archived_at, trashed_at and parent_id may be absent or null, the rest are required.
// When several are missing, the first in field order is named: an object with just `updated_at` is
// told about `id`. A repeated field is refused even if the values differ.
const Case kCases[] = {
    // Objects, map form.
    {Record::Object, kFull, kFull},
    {Record::Object,
     R"({"id":"a","type":"note","title":"T","content":"","props":"{}","created_at":1,"updated_at":2})",
     R"({"id":"a","type":"note","title":"T","content":"","props":"{}","created_at":1,"updated_at":2,"archived_at":null,"trashed_at":null,"parent_id":null})"},
    {Record::Object,
     R"({"plugin_rev":7,"id":"a","type":"note","title":"T","content":"","props":"{}","created_at":1,"updated_at":2,"parent_id":null,"ID":"x"})",
     R"({"id":"a","type":"note","title":"T","content":"","props":"{}","created_at":1,"updated_at":2,"archived_at":null,"trashed_at":null,"parent_id":null})"},
    {Record::Object, R"({"id":"a","type":"note","title":"T","content":"","props":"{}","updated_at":2})",
     "error: missing field `created_at`"},
    {Record::Object, R"({"updated_at":2})", "error: missing field `id`"},
    {Record::Object,
     R"({"id":"a","id":"b","type":"note","title":"T","content":"","props":"{}","created_at":1,"updated_at":2})",
     "error: duplicate field `id`"},
    {Record::Object,
     R"({"id":"a","type":"note","title":"T","content":"","props":{"x":1},"created_at":1,"updated_at":2})",
     "error: invalid type: map, expected a string"},
    {Record::Object,
     R"({"id":"a","type":"note","title":"T","content":[],"props":"{}","created_at":1,"updated_at":2})",
     "error: invalid type: sequence, expected a string"},
    {Record::Object,
     R"({"id":"a","type":"note","title":"T","content":"","props":"{}","created_at":1,"updated_at":2,"trashed_at":"5"})",
     "error: invalid type: string \"5\", expected i64"},
    {Record::Object,
     R"({"id":"a","type":"note","title":"T","content":"","props":"{}","created_at":1,"updated_at":2,"parent_id":5})",
     "error: invalid type: integer `5`, expected a string"},
    // Objects, sequence form.
    {Record::Object, R"(["a","note","T","{}","{\"x\":1}",1,2,3,4,"p"])", kFull},
    {Record::Object, R"(["a","note","T","","{}",1,2,null,null,null])",
     R"({"id":"a","type":"note","title":"T","content":"","props":"{}","created_at":1,"updated_at":2,"archived_at":null,"trashed_at":null,"parent_id":null})"},
    {Record::Object, R"(["a","note","T","","{}",1,2,null,null])",
     "error: invalid length 9, expected struct Object with 10 elements"},
    {Record::Object, R"(["a","note","T","","{}",1,2,null,null,null,"extra"])",
     "error: invalid length 11, expected fewer elements in array"},
    {Record::Object, R"(["a",1])", "error: invalid type: integer `1`, expected a string"},
    {Record::Object, "[]", "error: invalid length 0, expected struct Object with 10 elements"},
    {Record::Object, R"("a")", "error: invalid type: string \"a\", expected struct Object"},
    {Record::Object, "null", "error: invalid type: null, expected struct Object"},
    // Object tombstones.
    {Record::Tombstone, R"({"object_id":"a","deleted_at":5})", "a 5"},
    {Record::Tombstone, R"({"object_id":"a","deleted_at":-5})", "a -5"},
    {Record::Tombstone, R"(["a",9223372036854775807])", "a 9223372036854775807"},
    {Record::Tombstone, R"({"object_id":"a","deleted_at":5.5})",
     "error: invalid type: floating point `5.5`, expected i64"},
    {Record::Tombstone, R"({"object_id":"a","deleted_at":1e3})",
     "error: invalid type: floating point `1000.0`, expected i64"},
    {Record::Tombstone, R"({"object_id":"a","deleted_at":"5"})",
     "error: invalid type: string \"5\", expected i64"},
    {Record::Tombstone, R"({"object_id":"a","deleted_at":9223372036854775808})",
     "error: invalid value: integer `9223372036854775808`, expected i64"},
    {Record::Tombstone, R"({"object_id":"a","deleted_at":null})",
     "error: invalid type: null, expected i64"},
    {Record::Tombstone, R"({"object_id":"a"})", "error: missing field `deleted_at`"},
    {Record::Tombstone, R"(["a"])", "error: invalid length 1, expected struct SyncTombstone with 2 elements"},
    {Record::Tombstone, R"(["a",1,2])", "error: invalid length 3, expected fewer elements in array"},
    {Record::Tombstone, "true", "error: invalid type: boolean `true`, expected struct SyncTombstone"},
    // Relations and relation tombstones.
    {Record::Relation, R"({"from_id":"a","to_id":"b","kind":"in","created_at":0})", "a b in 0"},
    {Record::Relation, R"(["a","b","in",0])", "a b in 0"},
    {Record::Relation, R"({"from_id":"a","to_id":"b","created_at":0})", "error: missing field `kind`"},
    {Record::Relation, R"(["a","b","in"])",
     "error: invalid length 3, expected struct SyncRelation with 4 elements"},
    {Record::Relation, R"({"from_id":"a","to_id":"b","kind":"in","deleted_at":1})",
     "error: missing field `created_at`"},
    {Record::RelationTombstone, R"({"kind":"in","deleted_at":7,"to_id":"b","from_id":"a"})",
     "a b in 7"},
    {Record::RelationTombstone, R"(["a","b","in",7,8])",
     "error: invalid length 5, expected fewer elements in array"},
    {Record::RelationTombstone, R"(["a","b"])",
     "error: invalid length 2, expected struct SyncRelationTombstone with 4 elements"},
    {Record::RelationTombstone, "7",
     "error: invalid type: integer `7`, expected struct SyncRelationTombstone"},
};

// In sequence form nothing is optional: an object needs all ten elements, with null for an empty
// one. Elements are read from the left, so a wrong type is reported before a wrong length: ["a",1]
// fails on the integer and not on having two elements. Too few and too many elements give
// different messages.
TEST(SyncRecords, ReadersFollowTheRecordRules) {
  for (const auto& c : kCases) {
    // An expectation that does not stop the loop, so one run shows all failing cases, each with
    // its input.
    EXPECT_EQ(read(c.record, c.input), c.expected) << c.input;
  }
}

TEST(SyncRecords, FindsAStoredTombstone) {
  auto conn = db::testing::open_at_version(db::kSchemaVersion);
  // Values without column names, so this relies on the table having exactly the columns object_id
  // and deleted_at, in that order.
  db::testing::exec(*conn, "INSERT INTO sync_tombstones VALUES ('gone', -3)");
  // The result has two layers: the outer one says whether the query ran, the inner one whether a
  // row was found.
  auto found = find_sync_tombstone(*conn, "gone");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (SyncTombstone{"gone", -3}));
  // Ids are matched by exact case. Finding no row is a successful lookup with an empty value, not
  // an error.
  auto missing = find_sync_tombstone(*conn, "GONE");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);

  // At schema version 18 the table does not exist yet. The lookup must pass on the database's
  // error, since reporting "not found" would hide that the question could not be answered.
  auto old = db::testing::open_at_version(18);
  auto no_table = find_sync_tombstone(*old, "gone");
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error().to_string(), "no such table: sync_tombstones");
}

}  // namespace
}  // namespace corvane::sync
