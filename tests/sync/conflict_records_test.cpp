/*
 * Checks how conflict descriptors are validated, merged and stored, how an object's stamp is
 * computed, and how the commands answer a single pair or a page of the list. Recording goes
 * through a small fixture that fills two ids into a JSON template and reports whether the
 * descriptor was accepted. Rows that need particular ids, times or damaged content are written by
 * SQL instead. Steps within a test build on the rows left by earlier ones, so their order matters,
 * while each test starts from a store of its own.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/sha256.h"
#include "objects/object_commands_fixture.h"
#include "sync/journal.h"
#include "sync/sync_conflicts.h"

namespace corvane::sync {
namespace {

using objects::commands_testing::q;
using objects::commands_testing::Store;

// A workspace with an original, copies of the same type and one of another.
struct Pair {
  // Has to stay the first member: the initialisers below call it, and members are initialised in
  // the order of declaration.
  Store store;
  std::string original = store.create("note", "original");
  std::string copy = store.create("note", "copy");
  std::string other_copy = store.create("note", "other copy");
  std::string task = store.create("task", "task");

  // Records `value` (JSON text with {o}, {c} standing for the ids).
  bool record(std::string_view value, std::string_view o, std::string_view c) {
    // The template goes through fmt, so literal braces are doubled in the object forms, while the
    // array forms need none. fmt::runtime is required because the text is not a compile-time
    // constant.
    auto parsed = json::parse(fmt::format(fmt::runtime(value), fmt::arg("o", o), fmt::arg("c", c)));
    EXPECT_TRUE(parsed) << value;
    return store.with_conn([&](sqlite::Connection& conn) {
      // An error and a refusal are different outcomes: an error fails the test, while an ignored
      // descriptor is a successful result holding false.
      auto r = record_conflict(conn, *parsed);
      EXPECT_TRUE(r) << r.error().to_string();
      return r && *r;
    });
  }
  bool record(std::string_view value) { return record(value, original, copy); }
  // Without rows group_concat yields NULL, which the tests see as the text "NULL"; that is how
  // they check that nothing was stored.
  std::string stored() { return store.scalar("SELECT group_concat(fields, ' ') FROM sync_conflicts"); }
};

// Descriptors that are recorded from an empty table, and what is stored.
TEST(ConflictRecords, RecordsValidDescriptorsOnly) {
  struct Case {
    const char* value;
    const char* stored;  // nullptr: ignored
  };
  // Accepted lists are stored sorted and without duplicates, so ["title","props"] becomes
  // ["props","title"]. The limit of seven applies before duplicates are removed: all seven names
  // pass, but eight times "title" is refused although it would shrink to one. An empty list, a
  // name in the wrong case, an extra, missing or repeated key and a non-string element each reject
  // the whole descriptor.
  const Case cases[] = {
      {R"({{"originalId":"{o}","copyId":"{c}","fields":["content","content"]}})", R"(["content"])"},
      {R"(["{o}","{c}",["title","props"]])", R"(["props","title"])"},
      {R"({{"originalId":"{o}","copyId":"{c}","fields":["type","title","props","content","parent_id","trashed_at","archived_at"]}})",
       R"(["archived_at","content","parent_id","props","title","trashed_at","type"])"},
      {R"({{"originalId":"{o}","copyId":"{c}","fields":["title","title","title","title","title","title","title","title"]}})", nullptr},
      {R"({{"originalId":"{o}","copyId":"{c}","fields":["type","title","props","content","parent_id","trashed_at","archived_at","title"]}})", nullptr},
      {R"({{"originalId":"{o}","copyId":"{c}","fields":[]}})", nullptr},
      {R"({{"originalId":"{o}","copyId":"{c}","fields":["Title"]}})", nullptr},
      {R"({{"originalId":"{o}","copyId":"{c}","fields":["title"],"note":1}})", nullptr},
      {R"({{"originalId":"{o}","copyId":"{c}"}})", nullptr},
      {R"({{"originalId":"{o}","copyId":"{c}","fields":["title",1]}})", nullptr},
      {R"({{"originalId":"{o}","originalId":"{o}","copyId":"{c}","fields":["title"]}})", nullptr},
      {R"(["{o}","{c}"])", nullptr},
      {R"("{o}")", nullptr},
  };
  for (const auto& c : cases) {
    // A fresh store for each case, so that stored() shows this descriptor alone and nothing is
    // merged into an earlier list.
    Pair p;
    EXPECT_EQ(p.record(c.value), c.stored != nullptr) << c.value;
    EXPECT_EQ(p.stored(), c.stored != nullptr ? c.stored : "NULL") << c.value;
  }
}

TEST(ConflictRecords, IdsMustBeUuidsOfTwoExistingObjectsOfOneType) {
  Pair p;
  const char* kTitle = R"({{"originalId":"{o}","copyId":"{c}","fields":["title"]}})";
  // The refusals in turn: an object paired with itself, a copy that does not exist, an original
  // that does not exist, and a note paired with a task.
  EXPECT_FALSE(p.record(kTitle, p.original, p.original));
  EXPECT_FALSE(p.record(kTitle, p.original, "00000000-0000-4000-8000-000000000000"));
  EXPECT_FALSE(p.record(kTitle, "00000000-0000-4000-8000-000000000000", p.copy));
  EXPECT_FALSE(p.record(kTitle, p.original, p.task));
  // Both rows exist and are notes, so only the form of the id can decide. The tripled braces are
  // one escaped pair around a placeholder and store the id as {ABCDEF00-...}.
  p.store.exec(fmt::format("INSERT INTO objects (id, type, created_at, updated_at) VALUES "
                           "('not-a-uuid', 'note', 1, 1), ('{{{}}}', 'note', 1, 1)",
                           "ABCDEF00-0000-4000-8000-000000000001"));
  EXPECT_FALSE(p.record(kTitle, p.original, "not-a-uuid"));
  EXPECT_EQ(p.stored(), "NULL");
  // Braces and upper case are a UUID; the id is kept as written.
  EXPECT_TRUE(p.record(kTitle, p.original, "{ABCDEF00-0000-4000-8000-000000000001}"));
  EXPECT_EQ(p.store.scalar("SELECT copy_id FROM sync_conflicts"),
            "{ABCDEF00-0000-4000-8000-000000000001}");
}

TEST(ConflictRecords, TrashedOrArchivedObjectsAreStillRecorded) {
  Pair p;
  p.store.exec(fmt::format("UPDATE objects SET trashed_at = 1 WHERE id = '{}';"
                           "UPDATE objects SET archived_at = 1 WHERE id = '{}'",
                           p.original, p.copy));
  // Recording ignores the trash and archive stamps; it is the pair and list commands that leave
  // out hidden objects.
  EXPECT_TRUE(p.record(R"(["{o}","{c}",["title"]])"));
}

TEST(ConflictRecords, FieldListsOnlyGrowAndACopyKeepsItsFirstOriginal) {
  Pair p;
  EXPECT_TRUE(p.record(R"(["{o}","{c}",["title"]])"));
  // The second descriptor adds to the first instead of replacing it: "title" and then "content"
  // give ["content","title"].
  EXPECT_TRUE(p.record(R"(["{o}","{c}",["content"]])"));
  EXPECT_EQ(p.stored(), R"(["content","title"])");
  // The copy is already tied to another original, so the whole descriptor is refused: neither the
  // original nor the field list changes.
  EXPECT_FALSE(p.record(R"(["{o}","{c}",["props"]])", p.other_copy, p.copy));
  EXPECT_EQ(p.store.rows("SELECT original_id, fields FROM sync_conflicts"),
            (db::testing::Rows{{p.original, R"(["content","title"])"}}));
  // A stored list that is not a list of names counts as none.
  p.store.exec("UPDATE sync_conflicts SET fields = 'garbage'");
  EXPECT_TRUE(p.record(R"(["{o}","{c}",["type"]])"));
  EXPECT_EQ(p.stored(), R"(["type"])");
}

TEST(ConflictRecords, TheStampHashesTheObjectAndItsMark) {
  Pair p;
  // Read once and reused: the mark lives in a table of its own, so the object's text stays the
  // same while the stamp changes with the mark.
  const objects::Object o = p.store.read(p.original);
  const auto stamp = [&] {
    return p.store.with_conn([&](sqlite::Connection& conn) {
      auto s = object_stamp(conn, o);
      EXPECT_TRUE(s);
      return s ? *s : std::string();
    });
  };
  const std::string unmarked = stamp();
  // The hash covers a two-element JSON array, the serialised object and its mark, with null where
  // no mark exists. A mark of -12 is written as a plain number, sign included.
  EXPECT_EQ(unmarked, common::sha256_hex("[" + objects::serialize_object(o) + ",null]"));
  p.store.exec(fmt::format("INSERT INTO sync_local_marks VALUES ('{}', -12)", p.original));
  EXPECT_EQ(stamp(), common::sha256_hex("[" + objects::serialize_object(o) + ",-12]"));
  p.store.exec("UPDATE sync_local_marks SET rev = 13");
  EXPECT_EQ(stamp(), common::sha256_hex("[" + objects::serialize_object(o) + ",13]"));
  EXPECT_NE(stamp(), unmarked);
}

TEST(ConflictPairCommand, AnswersThePairOrItsCode) {
  Pair p;
  ASSERT_TRUE(p.record(R"(["{o}","{c}",["title"]])"));
  // Without an original the key is left out altogether, not sent as null. The closing brace is
  // added only in the call, after the optional part.
  const auto pair = [&](std::string_view copy, std::optional<std::string_view> original) {
    std::string args = fmt::format(R"({{"copyId":{})", q(copy));
    if (original) args += fmt::format(R"(,"originalId":{})", q(*original));
    return p.store.call("sync_conflict_pair", args + "}");
  };
  const auto stamp_of = [&](const std::string& id) {
    const objects::Object o = p.store.read(id);
    return p.store.with_conn([&](sqlite::Connection& conn) { return *object_stamp(conn, o); });
  };
  const auto object_json = [&](const std::string& id) {
    return objects::serialize_object(p.store.read(id));
  };
  // Built once, before the calls, since the three requests that follow must give exactly this
  // answer whatever original they name.
  const std::string recorded = fmt::format(
      R"({{"original":{},"copy":{},"descriptor":{{"originalId":"{}","copyId":"{}","fields":["title"]}},"originalStamp":"{}","copyStamp":"{}"}})",
      object_json(p.original), object_json(p.copy), p.original, p.copy, stamp_of(p.original),
      stamp_of(p.copy));
  EXPECT_EQ(pair(p.copy, std::nullopt), recorded);
  // The recorded original wins over the one asked for, even the copy itself.
  EXPECT_EQ(pair(p.copy, p.other_copy), recorded);
  EXPECT_EQ(pair(p.copy, p.copy), recorded);

  // For a copy without a record the order of the checks shows here. No original given is
  // "unlinked"; equal ids are "invalid_pair" even when the object does not exist; then a missing
  // object on either side is "not_found", and differing types are "unavailable".
  EXPECT_EQ(pair(p.other_copy, std::nullopt), "error: unlinked");
  EXPECT_EQ(pair(p.other_copy, p.other_copy), "error: invalid_pair");
  EXPECT_EQ(pair("missing", "missing"), "error: invalid_pair");
  EXPECT_EQ(pair(p.other_copy, "missing"), "error: not_found");
  EXPECT_EQ(pair("missing", p.original), "error: not_found");
  EXPECT_EQ(pair(p.task, p.original), "error: unavailable");
  // Two live objects of one type are answered even without a record; the descriptor is then null
  // and both stamps are still given.
  EXPECT_EQ(pair(p.other_copy, p.original),
            fmt::format(R"({{"original":{},"copy":{},"descriptor":null,"originalStamp":"{}","copyStamp":"{}"}})",
                        object_json(p.original), object_json(p.other_copy), stamp_of(p.original),
                        stamp_of(p.other_copy)));

  p.store.exec(fmt::format("UPDATE objects SET archived_at = 5 WHERE id = '{}'", p.copy));
  EXPECT_EQ(pair(p.copy, std::nullopt), "error: unavailable");
  // The record is still stored, but with its copy archived both listings leave it out.
  EXPECT_EQ(p.store.call("sync_conflict_list", "{}"), "[]");
  EXPECT_EQ(p.store.call("sync_conflict_descriptors", "{}"), "[]");
  p.store.exec(fmt::format("UPDATE objects SET archived_at = NULL, trashed_at = 5 WHERE id = '{}'",
                           p.original));
  EXPECT_EQ(pair(p.copy, std::nullopt), "error: unavailable");
  EXPECT_EQ(p.store.call("sync_conflict_pair", "{}"),
            "error: invalid args `copyId` for command `sync_conflict_pair`: command "
            "sync_conflict_pair missing required key copyId");
}

TEST(ConflictListCommand, PagesOf50OldestCopyFirst) {
  Store store;
  const std::string original = store.create("note", "original");
  // 120 copies; creation times tie in pairs, so the copy id breaks the ties.
  std::vector<std::pair<std::int64_t, std::string>> copies;
  // Ids fall while times rise. Copies 0 and 1 share the time 1000 with ids ending in 500 and 499,
  // so copy 1 must come first; an order by insertion would fail.
  for (int i = 0; i < 120; ++i) {
    const std::string copy = fmt::format("00000000-0000-4000-8000-{:012}", 500 - i);
    copies.emplace_back(1000 + i / 2, copy);
    store.exec(fmt::format("INSERT INTO objects (id, type, title, created_at, updated_at) VALUES "
                           "('{0}', 'note', 'copy {1}', {2}, 1);"
                           "INSERT INTO sync_conflicts VALUES ('{0}', '{3}', '[\"title\"]')",
                           copy, i, 1000 + i / 2, original));
  }
  // Pairs compare by time and then by id. The ids are zero-padded to one width, so comparing them
  // as text agrees with their numbers.
  std::sort(copies.begin(), copies.end());
  const auto page = [&](std::string_view args) {
    std::vector<std::string> out;
    const json::Value rows = store.ok("sync_conflict_list", std::string(args));
    for (const auto& row : rows.as_array()) {
      out.push_back(row.find("descriptor")->find("copyId")->as_string());
    }
    return out;
  };
  // Clipped at the end of the data: from 100 with 50 asked for, it gives the 20 ids that are left
  // of 120.
  const auto expected = [&](std::size_t from, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < from + n && i < copies.size(); ++i) out.push_back(copies[i].second);
    return out;
  };
  // A missing, null or negative offset starts at the first row.
  EXPECT_EQ(page("{}"), expected(0, 50));
  EXPECT_EQ(page(R"({"offset":null})"), expected(0, 50));
  EXPECT_EQ(page(R"({"offset":-7})"), expected(0, 50));
  EXPECT_EQ(page(R"({"offset":50})"), expected(50, 50));
  EXPECT_EQ(page(R"({"offset":100})"), expected(100, 50));

  // The first row is copy 1, the lower id at time 1000. Its createdAt is the copy's time, and both
  // titles come along with the descriptor.
  const json::Value first = store.ok("sync_conflict_list", "{}").as_array().front();
  EXPECT_EQ(json::write(first),
            fmt::format(R"({{"descriptor":{{"originalId":"{}","copyId":"{}","fields":["title"]}},)"
                        R"("title":"original","copyTitle":"copy 1","createdAt":1000}})",
                        original, copies[0].second));
  // A fractional offset is refused as a bad argument, not rounded.
  EXPECT_EQ(store.call("sync_conflict_list", R"({"offset":1.5})"),
            "error: invalid args `offset` for command `sync_conflict_list`: invalid type: "
            "floating point `1.5`, expected i64");
}

}  // namespace
}  // namespace corvane::sync
