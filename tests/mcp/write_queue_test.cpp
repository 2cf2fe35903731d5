// The queue pass over the MCP server's write requests, and the page's take of
// the write events, with a second connection in the server's place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../app/command_harness.h"
#include "app/states.h"
#include "mcp/write_queue.h"
#include "objects/store.h"
#include "queue_fixture.h"

namespace corvane::mcp {
namespace {

using db::testing::column;
using db::testing::exec;
using db::testing::scalar;
using testing::create_note;
using testing::kNow;
using testing::object_id;
using testing::update_missing;

const std::string kExpiredAnswer = std::string(R"({"error":")") + kWriteExpiredText + "\"}";

// The fixture works with two connections to one database: `f_.app` runs the pass, and `f_.server`
// plays the MCP server and reads the results. Looking from the second connection shows what was
// committed, not what the pass merely wrote inside its own transaction.
class WriteQueueTest : public ::testing::Test {
 protected:
  // A failed pass is recorded as a test failure and gives an empty list, so the test runs on
  // without reading a value that isn't there. Tests that expect an error call
  // process_mcp_write_queue directly.
  std::vector<WriteEvent> pass(std::int64_t now = kNow) {
    auto events = process_mcp_write_queue(*f_.app, now);
    EXPECT_TRUE(events) << events.error().to_string();
    return events ? *events : std::vector<WriteEvent>{};
  }
  // Order and duplicates are kept, so comparing with a list also checks the order in which
  // requests were applied.
  std::vector<std::string> event_ids(const std::vector<WriteEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
      out.push_back(e.id);
    }
    return out;
  }
  testing::QueueFile f_;
};

// A request is expired once its expiry is at or before `now`: at kNow both `gone` and `late` are
// too old, while `kept`, one later, is applied. An expired row with durable 0 is deleted without
// an answer; with durable 1 it stays and gets the expiry error.
TEST_F(WriteQueueTest, ExpiryAtNowDropsOrAnswersAndOneLaterIsApplied) {
  f_.enqueue("gone", kNow, 0, create_note(1));
  f_.enqueue("kept", kNow + 1, 0, create_note(2));
  f_.enqueue("late", kNow, 1, create_note(3));

  auto events = pass();
  EXPECT_EQ(event_ids(events), (std::vector<std::string>{object_id(2)}));
  // "<no row>" stands for a deleted row, unlike "NULL", which stands for a row still waiting for
  // its answer.
  EXPECT_EQ(f_.response("gone"), "<no row>");
  EXPECT_EQ(f_.response("kept"), R"({"historyId":null,"id":")" + object_id(2) + "\"}");
  EXPECT_EQ(f_.response("late"), kExpiredAnswer);
  EXPECT_EQ(column(*f_.server, "SELECT id FROM objects WHERE id LIKE '00000000-%' ORDER BY id"),
            (std::vector<std::string>{object_id(2)}));
  // The single audit row belongs to `late` and carries the pass's `now`. Dropping `gone` leaves no
  // audit row.
  EXPECT_EQ(db::testing::query(*f_.server, "SELECT at, event, request_id, client, reason, items, outcome "
                                           "FROM mcp_cleanup_audit"),
            (db::testing::Rows{{std::to_string(kNow), "write_failed", "late", "", "", "[]", kWriteExpiredText}}));

  // The answered row is not audited again.
  pass(kNow + 10);
  EXPECT_EQ(f_.count("mcp_cleanup_audit"), "1");
  EXPECT_EQ(f_.response("late"), kExpiredAnswer);
}

// The window counts from the row's expiry, not from the time of its answer. With expiry kNow + 1
// and window 60'000, the row is still there at kNow + 60'001 and is deleted at kNow + 60'002. The
// durable flag picks the longer window.
TEST_F(WriteQueueTest, AnsweredRowsLeaveAfterTheirRetentionWindow) {
  struct Case {
    int durable;
    std::int64_t window;
  };
  for (const Case c : {Case{0, 60'000}, Case{1, 604'800'000}}) {
    SCOPED_TRACE(c.durable);
    // Both cases use the id "r", so a row left behind by a failed first case must not reach the
    // second.
    exec(*f_.server, "DELETE FROM mcp_write_requests");
    f_.enqueue("r", kNow + 1, c.durable, update_missing(9));
    pass();
    // The row must have been answered before its expiry, or the checks below would be testing the
    // expiry path instead of retention.
    ASSERT_EQ(f_.response("r"), R"({"error":"Object not found."})");

    pass(kNow + 1 + c.window);
    EXPECT_NE(f_.response("r"), "<no row>");
    pass(kNow + 2 + c.window);
    EXPECT_EQ(f_.response("r"), "<no row>");
  }
}

TEST_F(WriteQueueTest, TwentyOldestByRowidPerPass) {
  // Ids falling while rowids rise: an order by id would take the wrong ones.
  for (int i = 0; i < 25; ++i) {
    // The first row inserted is q99 and the last is q75. They share one expiry, so that cannot
    // settle the order either.
    f_.enqueue(fmt::format("q{:02}", 99 - i), kNow + 1000, 0, create_note(i + 1));
  }
  std::vector<std::string> first;
  for (int i = 0; i < 20; ++i) {
    first.push_back(object_id(i + 1));
  }
  EXPECT_EQ(event_ids(pass()), first);
  EXPECT_EQ(f_.count("mcp_write_requests WHERE response IS NULL"), "5");
  // q75 has the lowest id but the highest rowid, so it is among the five left waiting after a pass
  // of twenty.
  EXPECT_EQ(f_.response("q75"), "NULL");

  EXPECT_EQ(event_ids(pass()), (std::vector<std::string>{object_id(21), object_id(22), object_id(23),
                                                         object_id(24), object_id(25)}));
  EXPECT_EQ(f_.count("mcp_write_requests WHERE response IS NULL"), "0");
  // Events pile up across passes, since the pass adds them and does not remove them; that is left
  // to the take command.
  EXPECT_EQ(f_.count("mcp_write_events"), "25");
}

TEST_F(WriteQueueTest, FailedRequestsAreAnsweredAndTheNextStillApplied) {
  // An empty text is a readable row with an unreadable request: the parser's message becomes the
  // answer, and the pass goes on.
  f_.enqueue("empty", kNow + 1000, 0, "");
  f_.enqueue("missing", kNow + 1000, 1, update_missing(7));
  f_.enqueue("good", kNow + 1000, 0, create_note(1));

  EXPECT_EQ(event_ids(pass()), (std::vector<std::string>{object_id(1)}));
  EXPECT_EQ(f_.response("empty"), R"({"error":"EOF while parsing a value at line 1 column 0"})");
  EXPECT_EQ(f_.response("missing"), R"({"error":"Object not found."})");
  EXPECT_EQ(f_.response("good"), R"({"historyId":null,"id":")" + object_id(1) + "\"}");
  // Only the durable failure is audited, with its answer's text.
  EXPECT_EQ(db::testing::query(*f_.server, "SELECT request_id, outcome FROM mcp_cleanup_audit"),
            (db::testing::Rows{{"missing", "Object not found."}}));
  EXPECT_EQ(column(*f_.server, "SELECT payload FROM mcp_write_events"),
            (std::vector<std::string>{R"({"id":")" + object_id(1) +
                                      R"(","type":"note","event":"object.created","previousProps":null})"}));
}

TEST_F(WriteQueueTest, ARequestFailingMidwayLeavesOnlyItsOwnChangesUndone) {
  auto note = objects::insert_object(*f_.server, object_id(5), "note", "Before", "{}", "{}", std::nullopt);
  // The update below needs `note->updated_at` as its expected version, so without the note the
  // test cannot go on.
  ASSERT_TRUE(note) << note.error().to_string();
  // The update is written, then its undo row is refused: the apply fails
  // after the object and its history entry have changed.
  exec(*f_.app,
       "CREATE TEMP TRIGGER refuse_undo BEFORE INSERT ON main.mcp_write_undo "
       "BEGIN SELECT RAISE(ABORT, 'undo refused'); END");
  // The create comes first in the same pass, to show that undoing the later update does not take
  // it back too. It succeeds despite the trigger because a create adds no undo row.
  f_.enqueue("create", kNow + 1000, 0, create_note(1));
  f_.enqueue("update", kNow + 1000, 0,
             fmt::format(R"({{"action":"update","id":"{}","expectedUpdatedAt":{},"title":"After","content":"{{}}",)"
                         R"("props":{{}}}})",
                         object_id(5), note->updated_at));

  EXPECT_EQ(event_ids(pass()), (std::vector<std::string>{object_id(1)}));
  EXPECT_EQ(f_.response("update"), R"({"error":"undo refused"})");
  EXPECT_EQ(f_.response("create"), R"({"historyId":null,"id":")" + object_id(1) + "\"}");
  // RAISE(ABORT) takes back just the statement that hit it, so the title and history written
  // earlier by the update would survive unless the pass undid them itself.
  EXPECT_EQ(db::testing::query(*f_.server, "SELECT id, title FROM objects WHERE id LIKE '00000000-%' ORDER BY id"),
            (db::testing::Rows{{object_id(1), "Queued"}, {object_id(5), "Before"}}));
  EXPECT_EQ(f_.count("history WHERE writer = 'mcp'"), "0");
  EXPECT_EQ(f_.count("mcp_write_events"), "1");
}

// SQLite lets a column hold a value of another type, so a row can fail while its columns are being
// read, before its request is parsed. Such a row must still be answered, or it would stay at the
// head of the queue and fail again in each pass.
TEST_F(WriteQueueTest, UnreadableRowsAreAnsweredAloneAndThePassGoesOn) {
  f_.enqueue("ok-before", kNow + 1000, 0, create_note(1));
  exec(*f_.server,
       "INSERT INTO mcp_write_requests (id, expires_at, durable, request) VALUES ('blob', 1700000001000, 1, x'7b7d');"
       "INSERT INTO mcp_write_requests (id, expires_at, durable, request) VALUES ('odd', 1700000001000, 'yes', '{}')");
  f_.enqueue("ok-after", kNow + 1000, 0, create_note(2));

  EXPECT_EQ(event_ids(pass()), (std::vector<std::string>{object_id(1), object_id(2)}));
  // The indexes are zero-based positions in the pass's SELECT, so reordering its columns changes
  // these texts.
  const std::string blob_error = "Invalid column type BLOB at index 1 (column `request`), expected TEXT";
  const std::string durable_error = "Invalid column type TEXT at index 2 (column `durable`), expected INTEGER";
  EXPECT_EQ(f_.response("blob"), R"({"error":")" + blob_error + "\"}");
  EXPECT_EQ(f_.response("odd"), R"({"error":")" + durable_error + "\"}");
  // The blob row is durable and audited; an unreadable `durable` counts as 0.
  EXPECT_EQ(db::testing::query(*f_.server, "SELECT request_id, outcome FROM mcp_cleanup_audit"),
            (db::testing::Rows{{"blob", blob_error}}));
  // Rows with an error answer count as done and are not picked up again.
  EXPECT_TRUE(pass().empty());
}

// Failing to store an event is not the fault of one request, so it ends the whole pass with an
// error, where a refused undo row merely fails its own request. The three rows cover a drop, an
// expiry answer and an apply, and all three must be rolled back.
TEST_F(WriteQueueTest, ADatabaseErrorLeavesNothingOfThePass) {
  f_.enqueue("gone", kNow, 0, create_note(1));
  f_.enqueue("late", kNow, 1, create_note(2));
  f_.enqueue("good", kNow + 1, 0, create_note(3));
  exec(*f_.app,
       "CREATE TEMP TRIGGER refuse_events BEFORE INSERT ON main.mcp_write_events "
       "BEGIN SELECT RAISE(ABORT, 'events refused'); END");

  auto failed = process_mcp_write_queue(*f_.app, kNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "events refused");
  EXPECT_FALSE(f_.app->in_transaction());
  // Three waiting rows mean that `gone` is back and that `late` and `good` have no answer.
  EXPECT_EQ(f_.count("mcp_write_requests WHERE response IS NULL"), "3");
  EXPECT_EQ(f_.count("objects WHERE id LIKE '00000000-%'"), "0");
  EXPECT_EQ(f_.count("mcp_write_events"), "0");
  // The pass creates the audit table when it needs it, inside the same transaction, so the
  // rollback removes the table as well.
  EXPECT_EQ(scalar(*f_.server, "SELECT count(*) FROM sqlite_master WHERE name = 'mcp_cleanup_audit'"), "0");

  exec(*f_.app, "DROP TRIGGER temp.refuse_events");
  // The rows were left as they had been, so a repeat at the same time finishes the work with
  // nothing lost or applied twice.
  EXPECT_EQ(event_ids(pass()), (std::vector<std::string>{object_id(3)}));
}

TEST_F(WriteQueueTest, AnIdlePassTakesNoWriteLock) {
  // The server holds the write lock: a pass that wanted a transaction would
  // fail with "database is locked".
  f_.enqueue("answered", kNow + 1, 0, update_missing(1));
  pass();
  exec(*f_.server, "BEGIN IMMEDIATE");
  // The second time is the last moment of the answered row's retention. One later the row would be
  // due for deletion, and the pass would need the lock.
  for (std::int64_t now : {kNow, kNow + 1 + 60'000}) {
    auto idle = process_mcp_write_queue(*f_.app, now);
    ASSERT_TRUE(idle) << idle.error().to_string();
    EXPECT_TRUE(idle->empty());
  }
  exec(*f_.server, "COMMIT");
  f_.enqueue("waiting", kNow + 1000, 0, create_note(1));
  exec(*f_.server, "BEGIN IMMEDIATE");
  // With a request waiting, the same lock does make the pass fail, which proves that the idle
  // passes above really ran against a held lock.
  auto busy = process_mcp_write_queue(*f_.app, kNow);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().to_string(), "database is locked");
  exec(*f_.server, "COMMIT");
}

// Here the app connection belongs to the managed AppState, as the command expects. `f_.app` has
// been moved from, so these tests must use `app()` and not the inherited `pass()`, while
// `f_.server` stays usable.
class TakeEventsTest : public WriteQueueTest {
 protected:
  TakeEventsTest() : handle_(corvane::testing::make_handle()) {
    handle_->manage(std::make_shared<app::AppState>(std::move(f_.app)));
  }
  // Returns the command's answer as JSON text, or "error: " followed by the message when it fails.
  std::string take() { return corvane::testing::call(*handle_, "mcp_take_write_events", "{}"); }
  sqlite::Connection& app() { return **handle_->try_state<app::AppState>()->db.lock(); }
  std::unique_ptr<app::AppHandle> handle_;
};

TEST_F(TakeEventsTest, TakesEveryEventOnce) {
  EXPECT_EQ(take(), "[]");
  f_.enqueue("a", kNow + 1000, 0, create_note(1));
  f_.enqueue("b", kNow + 1000, 0, create_note(2));
  ASSERT_TRUE(process_mcp_write_queue(app(), kNow));

  EXPECT_EQ(take(), R"([{"id":")" + object_id(1) + R"(","type":"note","event":"object.created","previousProps":null},)" +
                        R"({"id":")" + object_id(2) + R"(","type":"note","event":"object.created","previousProps":null}])");
  // Taking removes the events, so a second take finds nothing.
  EXPECT_EQ(take(), "[]");
}

TEST_F(TakeEventsTest, UnreadablePayloadsAreDroppedAndTheOthersAnswered) {
  const std::string first = R"({"id":"a","type":"note","event":"object.updated","previousProps":"{}"})";
  const std::string last = R"({"id":"b","type":"task","event":"object.created","previousProps":null})";
  // The two bad rows, one with a wrong field type and one stored as a BLOB, stand between good
  // ones, so stopping at the first bad row would lose `last`.
  exec(*f_.server, "INSERT INTO mcp_write_events (payload) VALUES ('" + first + "'), ('{\"id\":1}'), (x'7b7d'), ('" +
                       last + "')");

  ::testing::internal::CaptureStderr();
  const std::string answer = take();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, "[" + first + "," + last + "]");
  EXPECT_EQ(err, "MCP write event dropped: " + parse_write_event(R"({"id":1})").error() + "\n" +
                     "MCP write event dropped: Invalid column type BLOB at index 0 (column `payload`), expected TEXT\n");
  // Dropped rows are deleted along with the answered ones; otherwise each later take would report
  // them again.
  EXPECT_EQ(f_.count("mcp_write_events"), "0");
}

TEST_F(TakeEventsTest, ALockedFileDeletesNothing) {
  // The insert commits by itself before BEGIN IMMEDIATE takes the lock, so the event is visible to
  // the take, which then cannot delete it. Answering without deleting would hand out the same
  // event twice.
  exec(*f_.server, "INSERT INTO mcp_write_events (payload) VALUES ('{}'); BEGIN IMMEDIATE");
  EXPECT_EQ(take(), "error: database is locked");
  exec(*f_.server, "COMMIT");
  EXPECT_EQ(f_.count("mcp_write_events"), "1");
}

}  // namespace
}  // namespace corvane::mcp
