// The undo of an applied cleanup through dispatch_command, the notes held
// while its window is open, and the peer deletions parked for held notes.
// Cleanups are applied by hand here: notes trashed with SQL, an undo record in
// the apply's format, the request marked applied and its "applied" audit row.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/command_harness.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_request.h"
#include "mcp/cleanup_tables.h"
#include "mcp/cleanup_undo.h"
#include "mcp/session.h"

namespace corvane::mcp {
namespace {

using db::testing::TempDir;

// The length of the undo window in milliseconds: 24 * 60 * 60 * 1000.
constexpr std::int64_t kDay = 86'400'000;
// Several checks below use the literal 2 in their SQL to see whether a note was written, so
// changing this value means changing them too.
constexpr std::int64_t kNoteUpdatedAt = 2;
constexpr const char* kWindowPassed =
    "error: the 24-hour undo window has passed; the notes are still in the Trash";

// Commands go through the handle, and direct SQL reaches the same in-memory database through the
// state. Direct locks are kept in short blocks so that they are released before the next helper or
// command asks for the connection.
class CleanupUndoTest : public ::testing::Test {
 protected:
  CleanupUndoTest() {
    handle = corvane::testing::make_handle(dir.path().string());
    auto conn = db::open_database(":memory:");
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    handle->manage(state);
    auto db = state->db.lock();
    EXPECT_TRUE(ensure_cleanup_tables(**db));
  }

  std::string call(const std::string& command, const std::string& payload = "{}") {
    return corvane::testing::call(*handle, command, payload);
  }
  std::string undo(std::string_view operation) {
    return call("mcp_cleanup_undo", fmt::format(R"({{"operationId":{}}})", json::quote(operation)));
  }
  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }

  void note(std::string_view id) {
    exec(fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at, archived_at) "
                     "VALUES ('{}', 'note', 'Title {}', 'body', '{{}}', 1, {}, NULL)",
                     id, id, kNoteUpdatedAt));
  }

  // A cleanup applied by hand: the notes created and moved to the Trash at
  // `executed_at`, the undo record with the apply's items, the request
  // "applied" with its operation id, and the "applied" audit row.
  void apply_by_hand(std::string_view operation, const std::vector<std::string>& ids, std::int64_t undo_until) {
    // The trash time follows from the end of the window: for a window ending at now + 60 000 the
    // notes went to the Trash 86 340 000 ms before now.
    const std::int64_t executed_at = undo_until - kDay;
    const std::string request = fmt::format("req-{}", operation);
    json::Array items;
    for (const auto& id : ids) {
      // An existing note is kept as it is. This lets a test prepare a note first, or let two
      // cleanups take the same one.
      if (scalar(fmt::format("SELECT count(*) FROM objects WHERE id = '{}'", id)) == "0") {
        note(id);
      }
      // The trash time must be written before the version is read, as it is part of the version.
      // Otherwise version_after would not match the trashed note and the undo would skip it.
      exec(fmt::format("UPDATE objects SET trashed_at = {} WHERE id = '{}'", executed_at, id));
      std::string version;
      {
        // The lock ends with this block, before the next pass calls exec, which locks on its own.
        auto db = state->db.lock();
        auto read = object_snapshot_version(**db, id);
        ASSERT_TRUE(read && *read);
        version = **read;
      }
      json::Object item;
      item.push_back("id", json::Value(id));
      item.push_back("title", json::Value("Title " + id));
      item.push_back("trashed_at", json::Value(executed_at));
      item.push_back("version_after", json::Value(version));
      items.push_back(json::Value(std::move(item)));
    }
    undo_record(operation, request, json::write(json::Value(std::move(items))), undo_until);
    // The detail column carries the operation id. The request's expiry of 2 lies far in the past,
    // which does not matter once it has been applied.
    exec(fmt::format("INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, status, "
                     "created_at, expires_at, decided_at, detail) VALUES ('{}', 's', 'agent', 'tidy up', "
                     "'workspace', '[]', 'applied', 1, 2, {}, '{}')",
                     request, executed_at, operation));
    exec(fmt::format("INSERT INTO mcp_cleanup_audit (at, event, request_id, operation_id, client, reason, items, "
                     "outcome) VALUES ({}, 'applied', '{}', '{}', 'agent', 'tidy up', '[]', '{} moved to trash')",
                     executed_at, request, operation, ids.size()));
  }
  void undo_record(std::string_view operation, std::string_view request, std::string_view items,
                   std::int64_t undo_until) {
    auto db = state->db.lock();
    // Bound values are used here because the items may hold any text, quotes included.
    auto r = (*db)->execute(
        "INSERT INTO mcp_cleanup_undo (operation_id, request_id, executed_at, undo_until, items) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {operation, request, undo_until - kDay, undo_until, items});
    ASSERT_TRUE(r) << r.error().to_string();
  }

  // "items|outcome" of the operation's "undone" audit rows, oldest first.
  std::vector<std::string> undone_audit(std::string_view operation) {
    // Each row becomes client, reason, items and outcome joined by bars. None of these four
    // columns may be NULL, so the joined text cannot turn into NULL. The lock lasts until the
    // query has finished.
    return db::testing::column(**state->db.lock(),
                               fmt::format("SELECT client || '|' || reason || '|' || items || '|' || outcome "
                                           "FROM mcp_cleanup_audit WHERE event = 'undone' AND operation_id = '{}' "
                                           "ORDER BY id",
                                           operation));
  }
  std::string undone_at_set(std::string_view operation) {
    return scalar(fmt::format("SELECT undone_at IS NOT NULL FROM mcp_cleanup_undo WHERE operation_id = '{}'",
                              operation));
  }
  std::string trashed(std::string_view id) {
    return scalar(fmt::format("SELECT trashed_at IS NOT NULL FROM objects WHERE id = '{}'", id));
  }
  std::string held() { return call("mcp_cleanup_held"); }

  TempDir dir;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
};

TEST_F(CleanupUndoTest, AnOpenWindowRestoresEveryNoteOnceAndOnlyOnce) {
  apply_by_hand("op", {"a", "b", "again"}, mcp_cleanup::now_ms() + 60'000);
  // Restored by the user and moved to the Trash again: a new trash time.
  exec("UPDATE objects SET trashed_at = trashed_at + 1 WHERE id = 'again'");

  // The note "again" is trashed, but one millisecond later than the record says, so it belongs to
  // a later decision of the user and is left alone.
  EXPECT_EQ(undo("op"), R"({"restored":["a","b"],"skipped":["again"]})");
  // Each restored note is a new version.
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE trashed_at IS NULL AND updated_at > 2"), "2");
  EXPECT_EQ(trashed("again"), "1");
  // Only the notes that the undo wrote are marked for sync. The inner ORDER BY gives group_concat
  // a fixed order.
  EXPECT_EQ(scalar("SELECT group_concat(object_id) FROM (SELECT object_id FROM sync_local_marks ORDER BY 1)"), "a,b");
  EXPECT_EQ(undone_at_set("op"), "1");
  EXPECT_EQ(undone_audit("op"), (std::vector<std::string>{
                                    R"(agent|tidy up|{"restored":["a","b"],"skipped":["again"]}|2 restored, 1 skipped)"}));

  // The second attempt is refused and adds no second audit row.
  EXPECT_EQ(undo("op"), "error: this cleanup was already undone");
  EXPECT_EQ(undone_audit("op").size(), 1u);
  EXPECT_EQ(undo("unknown"), "error: nothing to undo for this cleanup");
  // With no operation id the command must fail; only the start of the message is checked, since
  // rfind at position 0 finds a match nowhere else.
  EXPECT_EQ(call("mcp_cleanup_undo", "{}").rfind("error: ", 0), 0u);
}

TEST_F(CleanupUndoTest, AWindowEndingNowIsRefusedAndChangesNothing) {
  // The window ends at the current millisecond. Even if the clock has not moved when the undo
  // runs, the end itself no longer counts as open.
  apply_by_hand("op", {"a"}, mcp_cleanup::now_ms());
  EXPECT_EQ(undo("op"), kWindowPassed);
  EXPECT_EQ(trashed("a"), "1");
  EXPECT_EQ(undone_at_set("op"), "0");
  EXPECT_TRUE(undone_audit("op").empty());
}

TEST_F(CleanupUndoTest, OfThreeNotesOneEditedAndOneRestoredByHandOneIsRestored) {
  // This note is archived before the cleanup, so apply_by_hand finds it and records a version that
  // includes archived_at = 7.
  note("kept");
  exec("UPDATE objects SET archived_at = 7 WHERE id = 'kept'");
  apply_by_hand("op", {"kept", "edited", "by-hand"}, mcp_cleanup::now_ms() + 60'000);
  // The trash time still matches here, so only the version comparison can notice the edit.
  // Restoring by hand is noticed by the trash time instead.
  exec("UPDATE objects SET content = 'edited in the Trash' WHERE id = 'edited'");
  exec("UPDATE objects SET trashed_at = NULL WHERE id = 'by-hand'");

  EXPECT_EQ(undo("op"), R"({"restored":["kept"],"skipped":["edited","by-hand"]})");
  // Undo clears the trash time and raises updated_at, but the note stays archived as it was before
  // the cleanup.
  EXPECT_EQ(scalar("SELECT trashed_at IS NULL AND updated_at > 2 AND archived_at = 7 FROM objects "
                   "WHERE id = 'kept'"),
            "1");
  EXPECT_EQ(trashed("edited"), "1");
  EXPECT_EQ(trashed("by-hand"), "0");
  EXPECT_EQ(scalar("SELECT outcome FROM mcp_cleanup_audit WHERE event = 'undone'"), "1 restored, 2 skipped");
}

TEST_F(CleanupUndoTest, ARestoredNoteSurvivesItsParkedPeerDeletion) {
  const std::int64_t now = mcp_cleanup::now_ms();
  // The peer's deletion lies ten minutes ahead of the local clock. Restoring with the current time
  // alone would leave the note older than the deletion.
  const std::int64_t deleted_at = now + 600'000;
  apply_by_hand("op", {"restored", "skipped"}, now + 60'000);
  // The edit changes the version, so this note is skipped by the undo.
  exec("UPDATE objects SET title = 'edited' WHERE id = 'skipped'");
  {
    auto db = state->db.lock();
    ASSERT_TRUE(defer_remote_deletion(**db, "restored", deleted_at, 0));
    ASSERT_TRUE(defer_remote_deletion(**db, "skipped", deleted_at, 0));
  }
  EXPECT_EQ(undo("op"), R"({"restored":["restored"],"skipped":["skipped"]})");
  // The note must be at least one millisecond newer than the parked deletion, or that deletion
  // would still win over the restored note.
  EXPECT_GE(std::stoll(scalar("SELECT updated_at FROM objects WHERE id = 'restored'")), deleted_at + 1);
  // The skipped note's parked deletion waits for the next sync apply.
  EXPECT_EQ(scalar("SELECT group_concat(object_id) FROM mcp_cleanup_deferred_tombstones"), "skipped");
  // A skipped note is not written at all, so its time is still the one it was created with.
  EXPECT_EQ(scalar("SELECT updated_at FROM objects WHERE id = 'skipped'"), "2");
}

TEST_F(CleanupUndoTest, ItemsThatDoNotParseAreUndoneWithEmptyLists) {
  // Client and reason are left to their defaults, which is why the audit rows below begin with two
  // bars and nothing between them.
  exec("INSERT INTO mcp_cleanup_requests (id, session_id, scope_id, items, status, created_at, expires_at) "
       "VALUES ('req', 's', 'workspace', '[]', 'applied', 1, 2)");
  // One text is cut-off JSON, the other is valid JSON but not a list. Both records belong to the
  // same request, and undoing the first does not block the second.
  for (const auto& [operation, items] : std::vector<std::pair<std::string, std::string>>{
           {"not-json", "[{\"id\":"}, {"object", R"({"id":"a"})"}}) {
    SCOPED_TRACE(operation);
    undo_record(operation, "req", items, mcp_cleanup::now_ms() + 60'000);
    EXPECT_EQ(undo(operation), R"({"restored":[],"skipped":[]})");
    // The record is closed although nothing was restored, so it cannot be undone again.
    EXPECT_EQ(undone_at_set(operation), "1");
    EXPECT_EQ(undone_audit(operation), (std::vector<std::string>{R"(||{"restored":[],"skipped":[]}|0 restored, 0 skipped)"}));
  }
}

TEST_F(CleanupUndoTest, ItemsWithoutUsableFieldsAreSkipped) {
  apply_by_hand("op", {"a"}, mcp_cleanup::now_ms() + 60'000);
  const std::string trashed_at = scalar("SELECT trashed_at FROM objects WHERE id = 'a'");
  // The items are, in order: one without an id, one whose trash time is text, one without a
  // version and one whose note does not exist. The second takes the correct version from the old
  // list, which SQLite still reads on the right side of the SET, so the text time is its only
  // fault. An item without an id is reported as an empty string.
  exec(fmt::format("UPDATE mcp_cleanup_undo SET items = json_array("
                   "json_object('title', 'no id'),"
                   "json_object('id', 'a', 'trashed_at', '{0}', 'version_after', json_extract(items, '$[0].version_after')),"
                   "json_object('id', 'a', 'trashed_at', {0}),"
                   "json_object('id', 'gone', 'trashed_at', {0}))",
                   trashed_at));
  // A text trash time matches nothing; without a version only a missing note
  // passes, and a missing note has nothing to restore.
  EXPECT_EQ(undo("op"), R"({"restored":[],"skipped":["","a","a","gone"]})");
  EXPECT_EQ(trashed("a"), "1");
}

TEST_F(CleanupUndoTest, AFailureRollsEverythingBack) {
  apply_by_hand("op", {"a"}, mcp_cleanup::now_ms() + 60'000);
  // The undo record and the note are intact, so the undo gets as far as looking for its request
  // and fails there.
  exec("DELETE FROM mcp_cleanup_requests");
  EXPECT_EQ(undo("op"), "error: request not found");
  // The note, the undo record and the sync marks must all be as before, as they belong to one
  // transaction.
  EXPECT_EQ(trashed("a"), "1");
  EXPECT_EQ(undone_at_set("op"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_local_marks"), "0");
  // A transaction left open would make the next BEGIN on this shared connection fail.
  EXPECT_FALSE((*state->db.lock())->in_transaction());
}

TEST_F(CleanupUndoTest, AFailedCommitIsRolledBackBeforeTheErrorIsAnswered) {
  apply_by_hand("op", {"a"}, mcp_cleanup::now_ms() + 60'000);
  // A deferred foreign key that the undo's own write breaks fails only at
  // COMMIT.
  exec("PRAGMA foreign_keys = ON");
  exec("CREATE TABLE parent (id TEXT PRIMARY KEY)");
  // A deferred constraint lets the bad row in and is checked when the transaction commits.
  exec("CREATE TABLE child (ref TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
  // Setting undone_at fires this trigger, which adds a child without a parent. Each statement of
  // the undo therefore succeeds, and the error appears only at the end.
  exec("CREATE TRIGGER breaks_commit AFTER UPDATE OF undone_at ON mcp_cleanup_undo "
       "BEGIN INSERT INTO child VALUES ('missing'); END");

  EXPECT_EQ(undo("op"), "error: FOREIGN KEY constraint failed");
  // SQLite keeps the transaction open when COMMIT fails on a deferred constraint, so the undo has
  // to roll back explicitly.
  EXPECT_FALSE((*state->db.lock())->in_transaction());
  EXPECT_EQ(trashed("a"), "1");
  EXPECT_EQ(undone_at_set("op"), "0");
  EXPECT_TRUE(undone_audit("op").empty());
  // The trigger's own row is gone too, so the rollback covers everything that the undo set off.
  EXPECT_EQ(scalar("SELECT count(*) FROM child"), "0");
}

TEST_F(CleanupUndoTest, HeldNotesAreThoseOfOpenWindowsOnly) {
  const std::int64_t now = mcp_cleanup::now_ms();
  // The second cleanup ends 60 000 ms later, so it also gives "shared" a trash time 60 000 ms
  // later than the first record holds.
  apply_by_hand("first", {"a", "shared"}, now + 60'000);
  // A later window: the shared note's trash time is the second cleanup's.
  apply_by_hand("second", {"shared", "b"}, now + 120'000);
  // Restored by hand, the note stays held for the whole window.
  exec("UPDATE objects SET trashed_at = NULL WHERE id = 'a'");

  // The ids are sorted so that the checks do not depend on the order of the command's answer.
  auto held_ids = [&] {
    auto answer = json::parse(held());
    EXPECT_TRUE(answer && answer->is_array());
    std::vector<std::string> ids;
    for (const auto& id : answer->as_array()) {
      ids.push_back(id.as_string());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(held_ids(), (std::vector<std::string>{"a", "b", "shared"}));
  // The note is no longer in the Trash, yet deleting it for good is refused, because the hold
  // follows the open undo record and not the state of the note.
  EXPECT_EQ(call("delete_object", R"({"id":"a"})"),
            "error: This note was moved to the Trash by an AI cleanup and can be undone for 24 hours. It can be "
            "deleted for good after that.");
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE id = 'a'"), "1");

  // Neither note matches the first record any more: a has no trash time and shared has that of the
  // second cleanup. The record is closed all the same.
  EXPECT_EQ(undo("first"), R"({"restored":[],"skipped":["a","shared"]})");
  // Closing the first record frees a, while shared is still held through the second one.
  EXPECT_EQ(held_ids(), (std::vector<std::string>{"b", "shared"}));
  // The time was taken at the start of the test, so the window is over by now. That ends the hold
  // and the undo together.
  exec(fmt::format("UPDATE mcp_cleanup_undo SET undo_until = {} WHERE operation_id = 'second'", now));
  EXPECT_EQ(held(), "[]");
  EXPECT_EQ(undo("second"), kWindowPassed);
}

TEST_F(CleanupUndoTest, ParkedDeletionsKeepTheFirstMarkAndTheLatestTime) {
  note("a");
  // One lock covers the whole test; the functions get the connection directly and no command is
  // called.
  auto db = state->db.lock();
  sqlite::Connection& conn = **db;
  auto none = find_deferred_tombstone(conn, "a");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  ASSERT_TRUE(defer_remote_deletion(conn, "a", 100, 5));
  // The earlier time 50 does not replace 100, and the new mark 9 does not replace 5.
  ASSERT_TRUE(defer_remote_deletion(conn, "a", 50, 9));
  ASSERT_TRUE(defer_remote_deletion(conn, "b", 70, 0));
  auto listed = list_deferred_tombstones(conn);
  ASSERT_TRUE(listed);
  std::sort(listed->begin(), listed->end(), [](const auto& l, const auto& r) { return l.object_id < r.object_id; });
  EXPECT_EQ(*listed, (std::vector<DeferredTombstone>{{"a", 100, 5}, {"b", 70, 0}}));
  // A later time does replace the stored one, so 100 becomes 300.
  ASSERT_TRUE(defer_remote_deletion(conn, "a", 300, 9));
  EXPECT_EQ(*find_deferred_tombstone(conn, "a"), 300);

  ASSERT_TRUE(drop_deferred_tombstone(conn, "b"));
  EXPECT_FALSE(*find_deferred_tombstone(conn, "b"));

  // Finishing raises updated_at to at least now, and leaves a note that is
  // gone alone.
  ASSERT_TRUE(defer_remote_deletion(conn, "gone", 10, 0));
  // The parked time 300 is far below the current clock, so the note must get at least this instant
  // rather than 301.
  const std::int64_t before = mcp_cleanup::now_ms();
  ASSERT_TRUE(finish_deferred_tombstone(conn, "a", 300));
  ASSERT_TRUE(finish_deferred_tombstone(conn, "gone", 10));
  EXPECT_GE(std::stoll(db::testing::scalar(conn, "SELECT updated_at FROM objects WHERE id = 'a'")),
            before);
  // Both parked rows are removed, also the one whose note does not exist; otherwise it would be
  // taken up again each time.
  EXPECT_EQ(db::testing::scalar(conn, "SELECT count(*) FROM mcp_cleanup_deferred_tombstones"), "0");
  // Finishing must not create an object for an id that has none.
  EXPECT_EQ(db::testing::scalar(conn, "SELECT count(*) FROM objects WHERE id = 'gone'"), "0");
}

}  // namespace
}  // namespace corvane::mcp
