/*
 * Covers how links written in an object's content become links_to relations. Two parsers first
 * pull title targets and id targets out of the raw text; the sync function then resolves them
 * against the stored objects and makes the source's relations match, adding new ones and removing
 * stale ones. The database tests share a fixture whose sync helper runs that function and reads
 * the relations back, so they compare what was stored. A source is synced repeatedly in one
 * database, since each run replaces the result of the one before.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/read_indexes.h"
#include "db/schema_fixture.h"
#include "objects/links.h"
#include "objects/store.h"

namespace corvane::objects {
namespace {

using db::testing::column;
using db::testing::exec;
using db::testing::open_at_version;
using db::testing::scalar;
using Targets = std::vector<std::string>;

// Targets keep their case, and equal ones are reported once, at their first place.
TEST(WikilinksParse, TargetsInOrderOfFirstAppearance) {
  // The part before the bar is trimmed, Unicode white space included, and dropped if empty. A
  // target with a heading gives the full text and then the part before the #, because a title may
  // itself contain that sign. In "[[B]] [[B#x]] [[A#x]]" the second B is already known, so the
  // list is B, B#x, A#x, A. The last case shows that a JSON document is scanned as plain text.
  const std::pair<std::string, Targets> cases[] = {
      {"no links here", {}},
      {"[[A]] [[B", {"A"}},
      {"[[only opening", {}},
      {"[[Project plan]]", {"Project plan"}},
      {"[[ Project plan ]]", {"Project plan"}},
      {"[[\u00A0Plan\u3000]]", {"Plan"}},
      {"[[Project plan|the plan]]", {"Project plan"}},
      {"[[|shown]] [[   ]] [[]]", {}},
      {"[[Project plan#Risks]]", {"Project plan#Risks", "Project plan"}},
      {"[[#Risks]]", {"#Risks"}},
      {"[[Plan #Risks]]", {"Plan #Risks", "Plan"}},
      {"[[A]] and [[A]]", {"A"}},
      {"[[A]] and [[a]]", {"A", "a"}},
      {"[[B]] [[B#x]] [[A#x]]", {"B", "B#x", "A#x", "A"}},
      {"[[a [[b]] c]]", {}},
      {"[[x]y]]", {}},
      {"[[x]]]", {"x"}},
      {"[[Über straße]]", {"Über straße"}},
      {R"({"type":"doc","content":[{"type":"text","text":"see [[Doc]]"}]})", {"Doc"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_wikilinks(text), expected) << text;
  }
}

TEST(WikilinksParse, IdLinksNeedThirtySixIdCharacters) {
  const std::string id = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  // Any 36 hex digits or dashes are accepted, even 36 dashes, and their case is kept. A match ends
  // after the 36th character, so another link may follow directly. In the doubled prefix the first
  // attempt fails at the "o" of the second one, and the scan must still find the link that starts
  // there.
  const std::pair<std::string, Targets> cases[] = {
      {"corvane://" + id, {id}},
      {"corvane://" + id + " corvane://" + id + "corvane://" + id, {id}},
      {"corvane://" + id.substr(0, 35) + " x", {}},
      {"corvane://0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B", {"0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B"}},
      {"corvane://------------------------------------", {"------------------------------------"}},
      {"corvane://corvane://" + id, {id}},
      {"corvane://g" + id.substr(1), {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_id_links(text), expected) << text;
  }
}

// A version-38 workspace where notes are created with given ids and titles.
class WikilinksSync : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = open_at_version(38); }
  void note(const std::string& id, const std::string& title, const std::string& props = "{}",
            std::int64_t created_at = 1) {
    // An ASSERT in a helper leaves the helper alone, not the test that called it.
    ASSERT_TRUE(insert_object(*conn_, id, "note", title, std::nullopt, props, std::nullopt));
    // Replaces the creation time from the insert, so that tests decide which of two equal titles
    // is older.
    exec(*conn_, fmt::format("UPDATE objects SET created_at = {} WHERE id = '{}'", created_at, id));
  }
  // The targets of `from`'s links_to relations, sorted.
  Targets links(const std::string& from) {
    return column(*conn_, "SELECT to_id FROM relations WHERE kind = 'links_to' AND from_id = '" +
                              from + "' ORDER BY to_id");
  }
  Targets sync(const std::string& from, const std::string& content) {
    // Returns the stored relations rather than the function's own result, so a wrong write shows
    // up in the comparison.
    auto r = sync_object_links(*conn_, from, content);
    EXPECT_TRUE(r) << r.error().to_string();
    return links(from);
  }
  std::unique_ptr<sqlite::Connection> conn_;
};

TEST_F(WikilinksSync, ResolvesTitlesAndIds) {
  // Has the 36-character form that an id link needs. The short ids below can be reached by title
  // alone.
  const std::string id_a = "aaaaaaaa-0000-4000-8000-000000000001";
  note("x", "Linking note");
  note(id_a, "Alpha");
  note("m1", "Meeting notes", "{}", 10);
  note("m2", " meeting NOTES ", "{}", 5);
  // The object with the previous title is the older one, so creation time would favour it. That
  // "young" still wins shows that current titles are tried first.
  note("old", "Renamed", R"({"previousTitles":["Old name"]})", 1);
  note("young", "Old name", "{}", 9);
  note("px", "Project X");
  // This title contains the # itself, so [[Project X#Risks]] matches it in full and also matches
  // "Project X" by the part before the sign.
  note("pxr", "Project X#Risks");
  note("trashed", "Gone");
  exec(*conn_, "UPDATE objects SET trashed_at = 1 WHERE id = 'trashed'");
  note("arch", "Shelved");
  exec(*conn_, "UPDATE objects SET archived_at = 1 WHERE id = 'arch'");

  struct Case {
    std::string content;
    Targets expected;
  };
  // Ids are matched with their case, unlike titles, so the upper-case form of a stored id finds
  // nothing. Trashed and archived titles do not resolve, and a note does not link to itself.
  const Case cases[] = {
      {"corvane://" + id_a + " corvane://" + id_a + " corvane://" + id_a, {id_a}},
      {"corvane://AAAAAAAA-0000-4000-8000-000000000001", {}},
      {"[[Meeting notes]]", {"m2"}},  // the earlier created_at wins among equal titles
      {"[[old NAME]]", {"young"}},    // a current title beats a previous one
      {"[[Renamed]] [[Old name|x]]", {"old", "young"}},
      {"[[Project X|the project]]", {"px"}},
      {"[[Project X#Risks]]", {"px", "pxr"}},
      {"[[Gone]] [[Shelved]]", {}},
      {"[[Linking note]]", {}},
      {"[[Nobody]] corvane://bbbbbbbb-0000-4000-8000-000000000002", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sync("x", c.content), c.expected) << c.content;
  }
}

TEST_F(WikilinksSync, IdLinksReachTrashedObjectsAndTheirSelfIsSkipped) {
  const std::string self = "aaaaaaaa-0000-4000-8000-00000000000a";
  const std::string trashed = "aaaaaaaa-0000-4000-8000-00000000000b";
  note(self, "Self");
  note(trashed, "Trashed");
  exec(*conn_, "UPDATE objects SET trashed_at = 1 WHERE id = '" + trashed + "'");
  // An id names one object for certain, so being in the Trash does not matter here as it does for
  // titles.
  EXPECT_EQ(sync(self, "corvane://" + self + " corvane://" + trashed), Targets{trashed});
}

TEST_F(WikilinksSync, StaleLinksLeaveATombstoneAndNoOutboxEntry) {
  note("x", "Source");
  note("a", "A");
  note("b", "B");
  ASSERT_EQ(sync("x", "[[A]] [[B]]"), (Targets{"a", "b"}));
  // One outbox entry was written per new relation.
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_outbox WHERE event = 'relation.created'"), "2");

  ASSERT_EQ(sync("x", "[[B]]"), Targets{"b"});
  EXPECT_EQ(column(*conn_, "SELECT to_id FROM sync_relation_tombstones"), Targets{"a"});
  // This counts relation entries of any event. It is still 2, so the removal is recorded by the
  // tombstone alone.
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_outbox WHERE object_type = 'relation'"), "2");

  // Unchanged links are left alone: no new stamp, no new entry.
  ASSERT_EQ(sync("x", "[[B]] again"), Targets{"b"});
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_outbox WHERE object_type = 'relation'"), "2");
  // Other kinds of relation of the same object are not touched.
  exec(*conn_, "INSERT INTO relations VALUES ('x', 'a', 'in')");
  // The helper lists links_to rows, while the count below covers every kind: the one row left is
  // the 'in' relation.
  ASSERT_EQ(sync("x", "nothing"), Targets{});
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM relations WHERE from_id = 'x'"), "1");
}

TEST_F(WikilinksSync, RollsBackWithTheCallersTransaction) {
  note("x", "Source");
  note("a", "A");
  ASSERT_EQ(sync("x", "[[A]]"), Targets{"a"});
  {
    auto tx = sqlite::Transaction::begin(*conn_, sqlite::Transaction::Mode::Immediate);
    ASSERT_TRUE(tx);
    // The change is visible inside the transaction, but leaving the block without a commit undoes
    // it. If the sync committed by itself, the link would stay deleted and the tombstone would
    // remain.
    ASSERT_EQ(sync("x", "no links"), Targets{});
  }
  EXPECT_EQ(links("x"), Targets{"a"});
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_relation_tombstones"), "0");
}

// Titles that fold unlike their ASCII folding, found with and without the
// indexes that open_database adds.
TEST_F(WikilinksSync, UnicodeFoldedTitlesResolveWithOrWithoutTheIndexes) {
  note("x", "Source");
  note("u", "\u00DCber");                 // Über
  note("nb", "\u00A0Plan\u3000", "{}", 5);  // Unicode white space at both ends
  note("plan", "plan", "{}", 7);
  note("kelvin", "\u212Aey");              // Kelvin sign: lower-cases to "key"
  note("sigma", "\u039F\u0394\u039F\u03A3");  // ΟΔΟΣ
  note("prev", "Now", R"({"previousTitles":["\u00C4lter"]})");

  struct Case {
    std::string content;
    Targets expected;
  };
  // ASCII folding would miss these pairs, so lookups that compare in SQL need the same Unicode
  // folding and trimming as the titles.
  const Case cases[] = {
      {"[[\u00FCBER]]", {"u"}},
      {"[[PLAN]]", {"nb"}},  // the earlier created_at of the two
      {"[[key]]", {"kelvin"}},
      {"[[\u03BF\u03B4\u03BF\u03C2]]", {"sigma"}},  // οδος, final sigma
      {"[[\u00E4lter]] [[now]]", {"prev"}},
      {"[[nobody]]", {}},
  };
  // The pass without indexes has to come first, since they stay in the database once added. The
  // last case clears the links, so the second pass starts from none and has to create them again.
  for (bool indexed : {false, true}) {
    if (indexed) {
      ASSERT_TRUE(db::ensure_read_indexes(*conn_));
    }
    for (const auto& c : cases) {
      EXPECT_EQ(sync("x", c.content), c.expected) << c.content << (indexed ? " (indexed)" : "");
    }
  }
}

}  // namespace
}  // namespace corvane::objects
