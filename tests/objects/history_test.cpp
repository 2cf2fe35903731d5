/*
 * Exercises how an object's past states are kept: what text a snapshot holds, when an editor save
 * replaces the newest entry instead of adding one, and which entries go because of size,
 * per-object caps or a total budget. The snapshot and merge rules are called directly as
 * functions, while recording, listing and deleting run against a database whose history table is
 * then read with SQL. The merge test moves ts and session_start by SQL between saves, so elapsed
 * time is simulated without waiting. Entry ids grow in insertion order, and the expectations use
 * them as the measure of age.
 */
#include <gtest/gtest.h>

#include "common/clock.h"
#include "objects/history.h"
#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// Props are rewritten, with sorted members and no spaces, when they hold the hidden member.
// Without it the text is kept as it stands, so {"b":1, "a":2} keeps both its order and its space,
// and text that is not JSON passes through too.
TEST(HistorySnapshot, MembersAreSortedAndHiddenPropsLeftOut) {
  struct Case {
    std::string title;
    std::string content;
    std::string props;
    std::string snapshot;
  };
  const Case cases[] = {
      {"", "{}", "{}", R"({"content":"{}","props":"{}","title":""})"},
      {"T", "x", R"({"b":1,"_projectCalendarEvents":[],"a":2})",
       R"({"content":"x","props":"{\"a\":2,\"b\":1}","title":"T"})"},
      {"T", "x", R"({"b":1, "a":2})",
       R"({"content":"x","props":"{\"b\":1, \"a\":2}","title":"T"})"},
      {"T", "x", "not json", R"({"content":"x","props":"not json","title":"T"})"},
  };
  for (const auto& c : cases) {
    Object o;
    o.title = c.title;
    o.content = c.content;
    o.props = c.props;
    EXPECT_EQ(history_snapshot(o), c.snapshot) << c.props;
  }
  // A round trip through the parser shows that quotes, newlines, a tab and a non-ASCII letter
  // survive the escaping.
  Object md;
  md.content = "# Quote \"this\"\n\n- line\ttab ü";
  auto parsed = json::parse(history_snapshot(md));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->find("content")->as_string(), md.content);
}

// Two limits must hold together: less than 300,000 ms since the newest entry and less than
// 1,800,000 ms since its run began. Both are exclusive, so a save at exactly the limit starts a
// new entry.
TEST(HistoryMerge, AnEditorSaveMergesWithinBothWindowsOnly) {
  constexpr std::int64_t kNow = 10'000'000;
  struct Case {
    std::string name;
    NewestHistoryEntry newest;
    bool merges;
  };
  // Fixes the source and writer to values that allow merging, so the times alone decide the cases
  // built with it.
  const auto editor = [](std::int64_t ts, std::optional<std::int64_t> start) {
    return NewestHistoryEntry{ts, start, "local", std::string("editor")};
  };
  // The idle cases put the start at the same moment as the last save, which keeps the span far
  // below its limit. The span cases keep the idle time at one minute for the same reason. With the
  // clock set back the idle time is -1, which must not count as recent.
  const Case cases[] = {
      {"4 min idle, 20 min into the run", editor(kNow - 240'000, kNow - 1'200'000), true},
      {"idle 299,999", editor(kNow - 299'999, kNow - 299'999), true},
      {"idle 300,000", editor(kNow - 300'000, kNow - 300'000), false},
      {"span 1,799,999", editor(kNow - 60'000, kNow - 1'799'999), true},
      {"span 1,800,000", editor(kNow - 60'000, kNow - 1'800'000), false},
      {"clock went back", editor(kNow + 1, kNow - 10), false},
      {"no session start", editor(kNow - 10, std::nullopt), false},
      {"mcp writer", {kNow - 10, kNow - 10, "local", std::string("mcp")}, false},
      {"no writer", {kNow - 10, kNow - 10, "local", std::nullopt}, false},
      {"restore source", {kNow - 10, kNow - 10, "restore", std::string("editor")}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(history_entry_merges(c.newest, kNow), c.merges) << c.name;
  }
}

TEST(HistoryMerge, EditorSavesGatherIntoOneEntryPerRun) {
  Store store;
  const std::string id = store.create("note", "N");
  // The writer is pasted in as raw JSON, so callers pass it with its quotes; the title is quoted
  // here by q.
  auto save = [&](const std::string& title, const std::string& writer) {
    store.ok("update_object",
             R"({"id":)" + q(id) + R"(,"title":)" + q(title) + R"(,"writer":)" + writer + "}");
  };
  // Rows come oldest first, with the columns id, source, writer and title. The title is read out
  // of the stored snapshot, so it shows which save an entry now holds.
  auto entries = [&] {
    return store.rows(
        "SELECT id, source, writer, json_extract(patch, '$.title') FROM history "
        "WHERE object_id = '" +
        id + "' ORDER BY id");
  };
  // One row after two saves means the second replaced the first one's snapshot. It also means that
  // neither the create nor the first save left a separate baseline row for this note.
  save("one", R"("editor")");
  save("two", R"("editor")");
  auto rows = entries();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][3], "two");

  // 4 minutes since the last save, 20 since the run began: still merges, and
  // the run keeps its start.
  const std::int64_t now = common::now_ms();
  // The table holds a single row here, so the update needs no WHERE clause.
  store.exec(fmt::format("UPDATE history SET ts = {}, session_start = {}", now - 240'000,
                         now - 1'200'000));
  save("three", R"("editor")");
  rows = entries();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][3], "three");
  // If a merge moved the start forward, a run could go on without end and the 30-minute limit
  // would never be reached.
  EXPECT_EQ(store.scalar("SELECT session_start FROM history"), std::to_string(now - 1'200'000));

  // Six minutes idle: a new entry whose run starts at its own time.
  store.exec(fmt::format("UPDATE history SET ts = {}", now - 360'000));
  // The start is still 20 minutes back, within the span limit, so the 360,000 ms of idle time is
  // what splits the run.
  save("four", R"("editor")");
  ASSERT_EQ(entries().size(), 2u);
  // SQLite answers 1 for a true comparison, and the highest id picks the entry just added.
  EXPECT_EQ(store.scalar("SELECT session_start = ts FROM history ORDER BY id DESC LIMIT 1"), "1");

  // Another writer ends the run, and the editor save after it starts anew.
  save("five", R"("mcp")");
  // The newest entry now has a NULL writer, so this save cannot join it although it follows at
  // once. The four rows are the merged run ending in "three", then "four", "five" and "six".
  save("six", R"("editor")");
  rows = entries();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2][2], "NULL");  // "mcp" is not kept by the command
  EXPECT_EQ(rows[3][3], "six");

  // An entry written before session starts were kept never merges.
  store.exec("UPDATE history SET session_start = NULL");
  // The newest entry is recent and was written by the editor, so the NULL start alone prevents the
  // merge.
  save("seven", R"("editor")");
  EXPECT_EQ(entries().size(), 5u);
}

TEST(HistoryCap, ASnapshotOverTwoMebibytesIsNotRecorded) {
  Store store;
  Object o = store.read(store.create("note", ""));
  o.content = "";
  // Size of the snapshot with empty content. Each 'a' needs no escaping and adds one byte, so
  // filling with the cap minus this size lands exactly on 2,097,152.
  const std::size_t bare = history_snapshot(o).size();
  o.content.assign(HISTORY_SNAPSHOT_CAP - bare, 'a');
  ASSERT_EQ(history_snapshot(o).size(), 2'097'152u);

  store.with_conn([&](sqlite::Connection& conn) {
    ::testing::internal::CaptureStderr();
    // The cap is inclusive: a snapshot of exactly that size is stored and nothing is printed.
    ASSERT_TRUE(record_history_entry(conn, o, HistorySource::Local, std::nullopt));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    o.content += "a";
    ::testing::internal::CaptureStderr();
    // One byte over the cap still returns success, so a caller cannot tell from the result that no
    // row was written.
    ASSERT_TRUE(record_history_entry(conn, o, HistorySource::Local, std::nullopt));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "history: " + o.id + " is 2097153 bytes, over the snapshot cap; not recorded\n");
    // A baseline that large is skipped without a word.
    Object fresh = o;
    // The new id has no entries yet, so existing history cannot be the reason that no baseline row
    // appears.
    fresh.id = "other";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(ensure_history_baseline(conn, fresh));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  });
  // The count covers both ids: the entry at the cap is there, the larger one and the baseline are
  // not.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history"), "1");
  EXPECT_EQ(store.scalar("SELECT length(patch) FROM history"), "2097152");

  // Through the command, the oversized edit itself still stands.
  const std::string big(HISTORY_SNAPSHOT_CAP, 'b');
  ::testing::internal::CaptureStderr();
  // The inner q turns the text into a JSON string that becomes the content itself, and the outer q
  // encodes that for the payload. The content alone is therefore two quotes longer than the cap.
  const Object edited =
      store.object("update_object", R"({"id":)" + q(o.id) + R"(,"content":)" + q(q(big)) + "}");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(edited.content, q(big));
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history"), "1");
}

// Sync entries have a cap of their own, so frequent syncs cannot push out local, restore or
// baseline entries.
TEST(HistoryCaps, EachObjectKeepsTenSyncAndFiftyOtherEntries) {
  Store store;
  const std::string id = store.create("note", "N", "# text");
  const Object o = store.read(id);
  store.with_conn([&](sqlite::Connection& conn) {
    // Recorded first, the baseline gets id 1 and is the oldest of the non-sync entries. The sync
    // entries then take ids 2 to 13 and the local ones 14 to 62.
    ASSERT_TRUE(ensure_history_baseline(conn, o));
    for (int i = 0; i < 12; ++i) {
      ASSERT_TRUE(record_history_entry(conn, o, HistorySource::Sync, std::nullopt));
    }
    for (int i = 0; i < 49; ++i) {
      // The snapshot is the same each time, yet a row is added per call: without a writer there is
      // no merging, and equal content is not folded together.
      ASSERT_TRUE(record_history_entry(conn, o, HistorySource::Local, std::nullopt));
    }
  });
  auto counts = [&] {
    return store.rows(
        "SELECT source, count(*), min(id) FROM history GROUP BY source ORDER BY source");
  };
  auto rows = counts();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "baseline");  // the baseline plus 49 local: 50 others
  // The smallest id is filled in from the row itself, so this compares just the source and the
  // count.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"local", "49", rows[1][2]}));
  EXPECT_EQ(rows[2][1], "10");
  EXPECT_EQ(rows[2][2], "4");  // sync entries 2 and 3 (the oldest) went

  // The 51st other entry pushes out the oldest of them, the baseline.
  store.with_conn([&](sqlite::Connection& conn) {
    ASSERT_TRUE(record_history_entry(conn, o, HistorySource::Restore, std::nullopt));
  });
  rows = counts();
  ASSERT_EQ(rows.size(), 3u);
  // With the baseline gone its group disappears, and the remaining sources move up: local,
  // restore, sync.
  EXPECT_EQ(rows[0][0], "local");
  EXPECT_EQ(rows[0][1], "49");
  EXPECT_EQ(rows[1][0], "restore");
  EXPECT_EQ(rows[2][1], "10");
}

TEST(HistoryCommands, ListGetDeleteAndClear) {
  Store store;
  const std::string id = store.create("note", "N");
  const std::string other = store.create("note", "O");
  // Entries 1 to 150 get a ts equal to their id and the patches p1 to p150, so sizes and order are
  // known in advance.
  store.exec(fmt::format(
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 150) "
      "INSERT INTO history (object_id, ts, patch, source, session_start) "
      "SELECT '{}', n, 'p' || n, CASE WHEN n = 1 THEN 'baseline' ELSE 'local' END, n FROM c",
      id));
  // 10 characters, 12 bytes.
  store.exec("INSERT INTO history (id, object_id, ts, patch, source) VALUES (500, '" + other +
             "', 7, 'ääabcdefgh', 'sync')");

  struct Case {
    std::string limit;
    std::size_t count;
  };
  // The default is 50, and given values are clamped to the range 1 to 100.
  const Case limits[] = {{"", 50},
                         {R"(,"limit":0)", 1},
                         {R"(,"limit":-5)", 1},
                         {R"(,"limit":7)", 7},
                         {R"(,"limit":1000)", 100}};
  for (const auto& c : limits) {
    json::Value list = store.ok("list_history", R"({"objectId":)" + q(id) + c.limit + "}");
    EXPECT_EQ(list.as_array().size(), c.count) << c.limit;
  }
  const json::Value newest = store.ok("list_history", R"({"objectId":)" + q(id) + R"(,"limit":1})");
  EXPECT_EQ(json::write(newest), R"([{"id":150,"ts":150,"source":"local","size":4}])");
  // The size counts characters, so the two-byte letters count once and the answer is 10, not 12.
  EXPECT_EQ(store.call("list_history", R"({"objectId":)" + q(other) + "}"),
            R"([{"id":500,"ts":7,"source":"sync","size":10}])");
  EXPECT_EQ(store.call("list_history", R"({"objectId":"nobody"})"), "[]");

  EXPECT_EQ(store.call("get_history_entry", R"({"objectId":)" + q(other) + R"(,"id":500})"),
            R"({"id":500,"ts":7,"source":"sync","patch":"ääabcdefgh"})");
  // Entry 500 exists but belongs to the other object, so the id alone is not enough to read it.
  EXPECT_EQ(store.call("get_history_entry", R"({"objectId":)" + q(id) + R"(,"id":500})"), "null");

  const std::string entry = R"({"objectId":)" + q(id) + R"(,"id":150})";
  // Deleting checks the owner as well; the entry must survive this call for the next one to answer
  // true.
  EXPECT_EQ(store.call("delete_history_entry", R"({"objectId":)" + q(other) + R"(,"id":150})"),
            "false");
  EXPECT_EQ(store.call("delete_history_entry", entry), "true");
  EXPECT_EQ(store.call("delete_history_entry", entry), "false");
  // The answer is the number of rows removed: 150 less the one deleted above. The other object's
  // entry stays, as the last count shows.
  EXPECT_EQ(store.call("clear_history", R"({"objectId":)" + q(id) + "}"), "149");
  EXPECT_EQ(store.call("clear_history", R"({"objectId":)" + q(id) + "}"), "0");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history"), "1");
}

TEST(HistoryBudget, TrimsSyncEntriesFirstThenTheOldest) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, int>> entries;  // (source, size), oldest first
    std::int64_t budget;
    std::int64_t deleted;
    std::string kept;  // ids left, comma-separated
  };
  // For "excess 15" the sizes add up to 40 against a budget of 25. Removing sync entry 2 leaves 5
  // too many, removing entry 3 ends the excess, and entry 4 stays. In the zero-size case the total
  // is 5 against 4: the empty sync entry goes first but frees nothing, so the local one follows.
  const Case cases[] = {
      {"at the budget", {{"local", 10}, {"sync", 10}}, 20, 0, "1,2"},
      {"one over, sync first", {{"local", 10}, {"sync", 10}}, 19, 1, "1"},
      {"one over, no sync", {{"local", 10}, {"restore", 10}}, 19, 1, "2"},
      {"excess 15", {{"local", 10}, {"sync", 10}, {"sync", 10}, {"sync", 10}}, 25, 2, "1,4"},
      {"more than everything", {{"local", 10}, {"sync", 10}}, -1, 2, ""},
      {"empty history", {}, 0, 0, ""},
      {"zero sizes taken while over", {{"sync", 0}, {"local", 5}}, 4, 2, ""},
  };
  for (const auto& c : cases) {
    auto conn = db::testing::open_at_version(38);
    int n = 0;
    for (const auto& [source, size] : c.entries) {
      // The ts is 0 throughout, so the order of removal among equal sources can come from the id
      // alone.
      db::testing::exec(*conn, fmt::format("INSERT INTO history (id, object_id, ts, patch, source) "
                                           "VALUES ({}, 'o', 0, '{}', '{}')",
                                           ++n, std::string(size, 'x'), source));
    }
    auto deleted = prune_history_to_budget(*conn, c.budget);
    ASSERT_TRUE(deleted) << c.name << ": " << deleted.error().to_string();
    EXPECT_EQ(*deleted, c.deleted) << c.name;
    // The inner query puts the ids in order before they are joined. With no rows group_concat
    // gives NULL, which COALESCE turns into an empty string.
    const std::string kept =
        db::testing::scalar(*conn,
                            "SELECT COALESCE(group_concat(id), '') FROM (SELECT id FROM "
                            "history ORDER BY id)");
    EXPECT_EQ(kept, c.kept) << c.name;
  }
  // Characters, not bytes, are counted.
  auto conn = db::testing::open_at_version(38);
  db::testing::exec(*conn,
                    "INSERT INTO history (object_id, ts, patch, source) "
                    "VALUES ('o', 0, 'ääää', 'local')");
  // Four characters take eight bytes, so counting bytes would delete the entry. The fallback of -1
  // keeps an error from looking like zero deletions.
  EXPECT_EQ(prune_history_to_budget(*conn, 4).value_or(-1), 0);
}

}  // namespace
}  // namespace corvane::objects
