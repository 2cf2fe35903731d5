/*
 * Checks how adding and removing relations keeps the sync tables in step. On a version-38 schema
 * an add that changes something leaves a row in sync_relation_state, a remove leaves one in
 * sync_relation_tombstones, and both append an event to sync_outbox. The tests share one idea of a
 * stamp: it follows the clock, but must pass whatever stamp is already stored for the same
 * relation. The last test repeats the calls on a version-10 schema, where that bookkeeping is
 * absent.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "db/schema_fixture.h"
#include "objects/relations.h"
#include "objects/store.h"

namespace corvane::objects {
namespace {

using db::testing::column;
using db::testing::exec;
using db::testing::open_at_version;
using db::testing::query;
using db::testing::Rows;
using db::testing::scalar;

// A version-38 workspace with objects "a", "b" and "c".
class RelationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = open_at_version(38);
    for (const char* id : {"a", "b", "c"}) {
      // A fatal failure here only leaves SetUp, but GoogleTest then skips the test body, so no
      // test runs with objects missing.
      ASSERT_TRUE(insert_object(*conn_, id, "note", id, std::nullopt, std::nullopt, std::nullopt));
    }
  }
  Rows relation_outbox() {
    // Row order gives the order of writing, which the tests compare exactly. The last column is a
    // flag, so "1" means that event_id is still NULL.
    return query(*conn_,
                 "SELECT event, object_id, occurred_at, payload, event_id IS NULL FROM sync_outbox "
                 "WHERE object_type = 'relation' ORDER BY rowid");
  }
  std::unique_ptr<sqlite::Connection> conn_;
};

TEST_F(RelationsTest, AddRemoveAddCarriesStrictlyIncreasingStamps) {
  // A tombstone stamped far ahead of the clock makes every following stamp
  // come from the stored ones, one apart.
  const std::int64_t f = common::now_ms() + 1'000'000'000;
  exec(*conn_, fmt::format("INSERT INTO sync_relation_tombstones VALUES ('a', 'b', 'links_to', {})", f));

  // The stored tombstone is at f, so this add is stamped f + 1, the remove f + 2 and the second
  // add f + 3. Each step reads the stamp the one before it left.
  ASSERT_TRUE(add_relation(*conn_, "a", "b", "links_to"));
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_relation_tombstones"), "0");
  auto removed = remove_relation(*conn_, "a", "b", "links_to");
  // The result has two levels: the outer one says the call succeeded, the inner bool whether a
  // relation was there to remove.
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_EQ(scalar(*conn_, "SELECT deleted_at FROM sync_relation_tombstones"), std::to_string(f + 2));
  auto again = add_relation(*conn_, "a", "b", "links_to");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (Relation{"a", "b", "links_to"}));

  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_relation_tombstones"), "0");
  EXPECT_EQ(scalar(*conn_, "SELECT created_at FROM sync_relation_state"), std::to_string(f + 3));
  const auto payload = [](std::string_view key, std::int64_t stamp) {
    // Doubled braces are literal in fmt. The payload is compared as text, so the key order
    // matters: the stamp's key comes first, then from_id, kind and to_id.
    return fmt::format(R"({{"{}":{},"from_id":"a","kind":"links_to","to_id":"b"}})", key, stamp);
  };
  EXPECT_EQ(relation_outbox(),
            (Rows{{"relation.created", "a", std::to_string(f + 1), payload("created_at", f + 1), "1"},
                  {"relation.deleted", "a", std::to_string(f + 2), payload("deleted_at", f + 2), "1"},
                  {"relation.created", "a", std::to_string(f + 3), payload("created_at", f + 3), "1"}}));
}

TEST_F(RelationsTest, StampsFollowTheClockWhenNothingIsAhead) {
  const std::int64_t before = common::now_ms();
  ASSERT_TRUE(add_relation(*conn_, "a", "b", "blocks"));
  ASSERT_TRUE(remove_relation(*conn_, "a", "b", "blocks"));
  ASSERT_TRUE(add_relation(*conn_, "a", "b", "blocks"));
  auto stamps = column(*conn_, "SELECT occurred_at FROM sync_outbox WHERE object_type = 'relation' "
                               "ORDER BY rowid");
  ASSERT_EQ(stamps.size(), 3u);
  // The first stamp may equal the clock reading, but the later ones must be strictly greater even
  // when all three calls fall in the same millisecond.
  EXPECT_GE(std::stoll(stamps[0]), before);
  EXPECT_GT(std::stoll(stamps[1]), std::stoll(stamps[0]));
  EXPECT_GT(std::stoll(stamps[2]), std::stoll(stamps[1]));
}

TEST_F(RelationsTest, OperationIdsCarryTheDeviceOnceThereIsOne) {
  ASSERT_TRUE(add_relation(*conn_, "a", "b", "x"));
  exec(*conn_, "INSERT INTO sync_state VALUES ('device_id', 'dev-1')");
  ASSERT_TRUE(add_relation(*conn_, "a", "c", "x"));
  auto ids = column(*conn_, "SELECT operation_id FROM sync_outbox WHERE object_type = 'relation' "
                            "ORDER BY rowid");
  ASSERT_EQ(ids.size(), 2u);
  // The first id keeps its "pending" prefix although a device id exists by the time it is read: an
  // id is fixed when its row is written.
  EXPECT_EQ(ids[0].substr(0, 18), "pending:operation:");
  EXPECT_EQ(ids[0].size(), 18u + 36u);
  EXPECT_EQ(ids[1].substr(0, 16), "dev-1:operation:");
}

TEST_F(RelationsTest, UnchangedRelationsWriteNothing) {
  ASSERT_TRUE(add_relation(*conn_, "a", "b", "x"));
  const auto outbox = relation_outbox();
  const auto state = query(*conn_, "SELECT * FROM sync_relation_state");
  // The repeated add must succeed and still leave the stored created_at alone, which is why whole
  // rows are compared and not just counts.
  ASSERT_TRUE(add_relation(*conn_, "a", "b", "x"));
  auto absent = remove_relation(*conn_, "a", "c", "x");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  EXPECT_EQ(relation_outbox(), outbox);
  EXPECT_EQ(query(*conn_, "SELECT * FROM sync_relation_state"), state);
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_relation_tombstones"), "0");
}

TEST_F(RelationsTest, OnlyTheExactKindInMarksTheChild) {
  ASSERT_TRUE(add_relation(*conn_, "a", "b", " in "));
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_local_marks"), "0");
  ASSERT_TRUE(add_relation(*conn_, "a", "b", "in"));
  // The mark goes to "a", the from end of the relation.
  EXPECT_EQ(column(*conn_, "SELECT object_id FROM sync_local_marks"), std::vector<std::string>{"a"});
  const auto first = std::stoll(scalar(*conn_, "SELECT rev FROM sync_local_marks"));
  ASSERT_TRUE(remove_relation(*conn_, "a", "b", "in"));
  // Removing the relation raises rev on the mark, and the check below shows there is still a
  // single row for "a".
  EXPECT_GT(std::stoll(scalar(*conn_, "SELECT rev FROM sync_local_marks")), first);
  EXPECT_EQ(column(*conn_, "SELECT object_id FROM sync_local_marks"), std::vector<std::string>{"a"});
}

TEST_F(RelationsTest, DeleteWithTombstoneWritesOnlyTheTombstone) {
  ASSERT_TRUE(add_relation(*conn_, "a", "b", "in"));
  // Taken after the add, because the add itself writes a mark and an outbox event.
  const auto marks = query(*conn_, "SELECT * FROM sync_local_marks");
  const auto outbox = relation_outbox();
  auto gone = delete_relation_with_tombstone(*conn_, "a", "b", "in", 42);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->removed);
  EXPECT_EQ(scalar(*conn_, "SELECT deleted_at FROM sync_relation_tombstones"),
            std::to_string(gone->stamp));
  EXPECT_EQ(query(*conn_, "SELECT * FROM sync_local_marks"), marks);
  EXPECT_EQ(relation_outbox(), outbox);

  auto absent = delete_relation_with_tombstone(*conn_, "a", "b", "in", 42);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->removed);
  // The 42 passed in is only a lower bound: the tombstone from the first call is ahead of it, so
  // the answer is that stamp plus one, even with nothing left to remove.
  EXPECT_EQ(absent->stamp, gone->stamp + 1);
}

TEST_F(RelationsTest, RollbackOfTheCallersTransactionUndoesTheBookkeeping) {
  {
    // The transaction leaves scope without a commit, so everything add_relation wrote inside it
    // must vanish together.
    auto tx = sqlite::Transaction::begin(*conn_, sqlite::Transaction::Mode::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(add_relation(*conn_, "a", "b", "in"));
  }
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM relations"), "0");
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_relation_state"), "0");
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM sync_local_marks"), "0");
  EXPECT_EQ(relation_outbox(), Rows{});
}

TEST(RelationsBeforeSyncTables, WorkWithoutBookkeeping) {
  auto conn = open_at_version(10);
  exec(*conn, "INSERT INTO objects (id, type, created_at, updated_at) VALUES ('a', 'note', 1, 1), "
              "('b', 'note', 1, 1)");
  ASSERT_TRUE(add_relation(*conn, "a", "b", "in"));
  auto gone = delete_relation_with_tombstone(*conn, "a", "b", "in", 12345);
  ASSERT_TRUE(gone) << gone.error().to_string();
  EXPECT_TRUE(gone->removed);
  // Without sync tables there is no stored stamp to pass, so the caller's 12345 comes back
  // unchanged.
  EXPECT_EQ(gone->stamp, 12345);
  ASSERT_TRUE(add_relation(*conn, "a", "b", "in"));
  auto removed = remove_relation(*conn, "a", "b", "in");
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM relations"), "0");
}

}  // namespace
}  // namespace corvane::objects
