/*
 * Tests the journal functions directly on a database, without the command layer. Most tests open
 * schema version 38, which has the tables they use; lower versions show what happens when a table
 * is still absent. The functions build on each other: marking an object bumps the local_rev
 * counter kept in sync_state, relation stamps are drawn from earlier creations and deletions, and
 * outbox entries move from pending to acked.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "common/clock.h"
#include "db/schema_fixture.h"
#include "sync/journal.h"

namespace corvane::sync {
namespace {

using db::testing::exec;
using db::testing::open_at_version;
using db::testing::query;
using db::testing::Rows;
using db::testing::scalar;

// The value of a read that must succeed.
template <class T>
T ok(sqlite::Result<T> r) {
  // EXPECT is used because an ASSERT cannot return from a function that yields a value. On failure
  // the caller gets T{} and the test goes on, already marked as failed.
  EXPECT_TRUE(r) << r.error().to_string();
  return r ? std::move(*r) : T{};
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(JournalLocalRev, ParsesASignedDecimalOrNothing) {
  // One leading sign and leading zeros are accepted, but the digits must reach the end of the
  // text. Values one past either end of the 64-bit range give nothing rather than being clamped.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"123", 123},  {"+5", 5},        {"-7", -7},    {"007", 7},
      {"abc", {}},   {"-", {}},        {"+", {}},     {"", {}},
      {"12a", {}},   {" 1", {}},       {"1.0", {}},   {"+-1", {}},
      {"9223372036854775807", kMax},   {"9223372036854775808", {}},
      {"-9223372036854775808", kMin},  {"-9223372036854775809", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_local_rev(text), expected) << '"' << text << '"';
  }
}

TEST(JournalLocalRev, BumpTakesTheLaterOfClockAndStoredPlusStep) {
  auto conn = open_at_version(38);
  // Taken before the bump so that the clock value it used is bracketed from both sides.
  const std::int64_t before = common::now_ms();
  auto first = bump_local_revision(*conn, 0);
  ASSERT_TRUE(first);
  EXPECT_GE(*first, before);
  EXPECT_LE(*first, common::now_ms());
  EXPECT_EQ(scalar(*conn, "SELECT value FROM sync_state WHERE key = 'local_rev'"),
            std::to_string(*first));

  // About eleven and a half days ahead, so the stored value beats the clock. Step 1 then gives
  // ahead + 1, and step 0 returns that same value again without advancing.
  const std::int64_t ahead = before + 1'000'000'000;
  ASSERT_TRUE(set_sync_state(*conn, "local_rev", std::to_string(ahead)));
  EXPECT_EQ(bump_local_revision(*conn, 1), ahead + 1);
  EXPECT_EQ(bump_local_revision(*conn, 0), ahead + 1);

  // Unreadable values count as 0, so the clock wins.
  for (const char* stored : {"abc", "-5", "99999999999999999999"}) {
    ASSERT_TRUE(set_sync_state(*conn, "local_rev", stored));
    auto rev = bump_local_revision(*conn, 1);
    ASSERT_TRUE(rev);
    EXPECT_GE(*rev, before) << stored;
    // The upper bound catches a too-long number being clamped to the maximum instead of dropped,
    // which would push the counter far beyond the clock for good.
    EXPECT_LT(*rev, ahead) << stored;
  }
  // The top of the range does not wrap around.
  ASSERT_TRUE(set_sync_state(*conn, "local_rev", std::to_string(kMax)));
  EXPECT_EQ(bump_local_revision(*conn, 1), kMax);
}

TEST(JournalMarks, MarkingAdvancesTheCounterAndMarksExistingObjectsOnly) {
  auto conn = open_at_version(38);
  exec(*conn, "INSERT INTO objects (id, type, created_at, updated_at) VALUES ('o', 'note', 1, 1)");
  // Far ahead of the clock, so each mark adds exactly 1 and the results are predictable.
  ASSERT_TRUE(set_sync_state(*conn, "local_rev", "5000000000000"));

  ASSERT_TRUE(mark_local_revision(*conn, "ghost"));
  // The counter moves even though no object has this id; only the mark itself is skipped. The two
  // marks on 'o' then take ...002 and ...003, and the later one is what remains.
  EXPECT_EQ(scalar(*conn, "SELECT value FROM sync_state WHERE key = 'local_rev'"), "5000000000001");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sync_local_marks"), "0");

  ASSERT_TRUE(mark_local_revision(*conn, "o"));
  ASSERT_TRUE(mark_local_revision(*conn, "o"));
  EXPECT_EQ(ok(local_revision_of(*conn, "o")), 5000000000003);
  EXPECT_EQ(ok(local_revision_of(*conn, "ghost")), std::nullopt);
}

TEST(JournalMarks, NothingHappensBeforeTheMarksTableExists) {
  auto conn = open_at_version(30);
  exec(*conn, "INSERT INTO objects (id, type, created_at, updated_at) VALUES ('o', 'note', 1, 1)");
  // Reports success but leaves sync_state empty, so the check for the marks table has to come
  // before the counter is bumped.
  ASSERT_TRUE(mark_local_revision(*conn, "o"));
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sync_state"), "0");
}

TEST(JournalRelationStamps, NextStampIsAboveEveryEarlierOne) {
  auto conn = open_at_version(38);
  // The stamp is the largest of the given time, the recorded creation + 1 and the tombstone + 1.
  // With no history and time 0 it is still 1. Below, a tombstone at 900 lifts 700 to 901, and a
  // creation at 1000 then lifts it to 1001.
  EXPECT_EQ(relation_sync_stamp(*conn, "a", "b", "k", 0), 1);
  EXPECT_EQ(relation_sync_stamp(*conn, "a", "b", "k", 500), 500);
  exec(*conn, "INSERT INTO sync_relation_state VALUES ('a', 'b', 'k', 0)");
  EXPECT_EQ(relation_sync_stamp(*conn, "a", "b", "k", 700), 700);
  exec(*conn, "INSERT INTO sync_relation_tombstones VALUES ('a', 'b', 'k', 900)");
  EXPECT_EQ(relation_sync_stamp(*conn, "a", "b", "k", 700), 901);
  exec(*conn, "UPDATE sync_relation_state SET created_at = 1000");
  EXPECT_EQ(relation_sync_stamp(*conn, "a", "b", "k", 700), 1001);
}

TEST(JournalRelationStamps, RecordingACreationClearsTombstonesNotLaterThanIt) {
  auto conn = open_at_version(38);
  exec(*conn, "INSERT INTO sync_relation_tombstones VALUES ('a', 'b', 'k', 100), ('a', 'c', 'k', 101)");
  exec(*conn, "INSERT INTO sync_relation_state VALUES ('a', 'c', 'k', 500)");
  // A tombstone at exactly 100 is cleared by a creation at 100, while one at 101 survives. The
  // creation already recorded at 500 is not lowered to 100, so stamps never move backwards.
  ASSERT_TRUE(record_relation_state(*conn, "a", "b", "k", 100));
  ASSERT_TRUE(record_relation_state(*conn, "a", "c", "k", 100));
  EXPECT_EQ(query(*conn, "SELECT to_id, deleted_at FROM sync_relation_tombstones"),
            (Rows{{"c", "101"}}));
  EXPECT_EQ(query(*conn, "SELECT to_id, created_at FROM sync_relation_state ORDER BY to_id"),
            (Rows{{"b", "100"}, {"c", "500"}}));
}

TEST(JournalRelationStamps, SkippedBeforeTheTablesExist) {
  auto conn = open_at_version(19);
  EXPECT_EQ(relation_sync_tables_exist(*conn), false);
  // Without the tables the given time comes back unchanged, and recording succeeds as a no-op.
  EXPECT_EQ(relation_sync_stamp(*conn, "a", "b", "k", 77), 77);
  EXPECT_TRUE(record_relation_state(*conn, "a", "b", "k", 77));
}

TEST(JournalOutbox, AcknowledgementsAndAttemptsTouchPendingEntriesOnly) {
  auto conn = open_at_version(38);
  ASSERT_TRUE(insert_relation_outbox_entry(*conn, "relation.created", "a", 1, "{}"));
  ASSERT_TRUE(insert_relation_outbox_entry(*conn, "relation.created", "b", 2, "{}"));
  // The writer makes up the operation ids itself, so they are read back in insertion order.
  const auto ids = db::testing::column(*conn, "SELECT operation_id FROM sync_outbox ORDER BY rowid");
  ASSERT_EQ(ids.size(), 2u);

  // A repeated id counts once per mention for attempts, giving 2, but an acknowledgement changes a
  // row only once, giving 1. After that 'b' is no longer pending, so the later attempt leaves its
  // count at 0.
  ASSERT_TRUE(mark_outbox_attempts(*conn, {ids[0], ids[0], "unknown"}));
  EXPECT_EQ(acknowledge_outbox_entry(*conn, {ids[1], ids[1], "unknown"}), 1);
  EXPECT_EQ(acknowledge_outbox_entry(*conn, {ids[1]}), 0);
  ASSERT_TRUE(mark_outbox_attempts(*conn, {ids[1]}));
  EXPECT_EQ(query(*conn, "SELECT object_id, state, attempts, last_attempt_at IS NOT NULL, "
                         "acknowledged_at IS NOT NULL FROM sync_outbox ORDER BY rowid"),
            (Rows{{"a", "pending", "2", "1", "0"}, {"b", "acked", "0", "0", "1"}}));
}

TEST(JournalOutbox, TheOutboxWriterDoesNotCheckForItsTable) {
  auto conn = open_at_version(21);
  // Unlike marks and relation stamps, this does not quietly skip a missing table: SQLite's own
  // error reaches the caller, who must know that the schema has the outbox.
  auto r = insert_relation_outbox_entry(*conn, "relation.created", "a", 1, "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "no such table: sync_outbox");
}

TEST(JournalSyncState, SetReplacesAndGetReadsBack) {
  auto conn = open_at_version(38);
  // A key that was never set is a successful read of nothing, not an error.
  EXPECT_EQ(ok(get_sync_state(*conn, "k")), std::nullopt);
  ASSERT_TRUE(set_sync_state(*conn, "k", "1"));
  ASSERT_TRUE(set_sync_state(*conn, "k", "2"));
  EXPECT_EQ(ok(get_sync_state(*conn, "k")), "2");
}

}  // namespace
}  // namespace corvane::sync
