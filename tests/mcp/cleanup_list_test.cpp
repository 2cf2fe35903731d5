// The cleanup review commands through dispatch_command: the list of pending
// requests and the closing of those that can no longer run, the reject, the
// decisions with their audit rows, and the audit log.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_harness.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_commands.h"
#include "mcp/cleanup_decisions.h"
#include "mcp/cleanup_request.h"
#include "mcp/cleanup_tables.h"
#include "mcp/session.h"

namespace corvane::mcp {
namespace {

using db::testing::TempDir;

// Far enough ahead that no request of a test expires by the clock.
constexpr std::int64_t kFuture = 4'000'000'000'000;

// Closing a request writes this text twice, as the detail of the request row and as the outcome of
// its audit row, and the tests compare both exactly.
constexpr const char* kEarlierSessionDetail = "the app restarted or the database was restored";
constexpr const char* kExpiredDetail = "expired after 15 minutes";

// The JSON array of `n` items naming the notes n0, n1, … with titles T0, T1, …
std::string note_items(int n) {
  // The version "v" is a dummy, so each item looks stale unless a test puts in the real snapshot
  // version. One test searches the written text for an id directly followed by its version, so
  // keep these two keys first and in this order.
  json::Array items;
  for (int i = 0; i < n; ++i) {
    items.push_back(json::Object{{"id", fmt::format("n{}", i)}, {"version", "v"}, {"title", fmt::format("T{}", i)}});
  }
  return json::write(json::Value(std::move(items)));
}

// Runs the cleanup commands against an in-memory database that the test shares with the
// application handle. Tests insert rows directly, send a command through call(), then read the
// rows the command left behind. GoogleTest builds a new fixture for each test, so no rows carry
// over.
class CleanupListTest : public ::testing::Test {
 protected:
  // Checks here are EXPECT because GoogleTest's fatal assertions cannot be used in a constructor.
  CleanupListTest() {
    handle = corvane::testing::make_handle(dir.path().string());
    auto conn = db::open_database(":memory:");
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    // The handle and the fixture hold the same AppState, which is how scalar(), exec() and the row
    // helpers see what a command changed.
    handle->manage(state);
    handle->manage(cleanup);
    auto db = state->db.lock();
    EXPECT_TRUE(ensure_cleanup_tables(**db));
  }

  std::string call(const std::string& command, const std::string& payload = "{}") {
    return corvane::testing::call(*handle, command, payload);
  }
  std::string reject(std::string_view id) {
    // Doubled braces are fmt's escape for literal ones: reject("open") sends {"requestId":"open"}.
    return call("mcp_cleanup_reject", fmt::format(R"({{"requestId":{}}})", json::quote(id)));
  }
  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }
  std::string session_id() { return *cleanup->session.lock(); }

  // A request row as the MCP server writes it.
  void request(std::string_view id, std::int64_t created_at, std::string_view items,
               std::int64_t expires_at = kFuture, std::string_view status = "pending",
               std::optional<std::string> session = std::nullopt) {
    // Without a session argument the row belongs to the current session, so by default it can
    // still run. Items are stored as the raw text given, which lets tests write other shapes than
    // the usual list. A failed ASSERT here leaves only this helper, not the calling test.
    auto db = state->db.lock();
    auto r = (*db)->execute(
        "INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, status, created_at, "
        "expires_at) VALUES (?1, ?2, 'agent', 'tidy up', 'workspace', ?3, ?4, ?5, ?6)",
        {id, session ? *session : session_id(), items, status, created_at, expires_at});
    ASSERT_TRUE(r) << r.error().to_string();
  }
  void note(std::string_view id, std::string_view title) {
    // The id and title are pasted into the SQL text, so they must not contain an apostrophe.
    exec(fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                     "VALUES ('{}', 'note', '{}', 'body', '{{}}', 1, 2)",
                     id, title));
  }
  // "status|detail|decided" of a request.
  std::string decision(std::string_view id) {
    // In SQL, joining NULL with || makes the whole result NULL, hence the ifnull around detail.
    // The decision time varies between runs and is reduced to 0 or 1: an untouched request reads
    // "pending|-|0".
    return scalar(fmt::format("SELECT status || '|' || ifnull(detail, '-') || '|' || (decided_at IS NOT NULL) "
                              "FROM mcp_cleanup_requests WHERE id = '{}'",
                              id));
  }
  // The audit rows of a request: "event|operation|client|reason|items|outcome" each, oldest first.
  std::vector<std::string> audit_rows(std::string_view id) {
    // Only operation_id is guarded against NULL; a NULL in another joined column would turn the
    // whole row into NULL.
    return db::testing::column(
        **state->db.lock(),
        fmt::format("SELECT event || '|' || ifnull(operation_id, 'NULL') || '|' || client || '|' || reason || '|' "
                    "|| items || '|' || outcome FROM mcp_cleanup_audit WHERE request_id = '{}' ORDER BY id",
                    id));
  }

  // Declared first so that it is destroyed last, after the handle that was given its path.
  TempDir dir;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  // Initialized before the constructor body runs, although it is declared last, so the body can
  // already hand it to the handle.
  std::shared_ptr<app::McpCleanupState> cleanup = std::make_shared<app::McpCleanupState>("session-now");
};

// Covers order, item limit, item shapes and the problem reported for each item. The 25 notes
// exceed the limit, so the cut after n19 is visible.
TEST_F(CleanupListTest, ListsPendingRequestsOldestFirstWithTheirFirstTwentyItems) {
  for (int i = 0; i < 25; ++i) {
    note(fmt::format("n{}", i), fmt::format("Note {}", i));
  }
  exec("INSERT INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES ('workspace', 1)");
  // n1 as the agent saw it and unchanged since; the others with a stale version.
  std::string later = note_items(25);
  // Ends before the title, so only the start of the item is replaced. The closing quote after n1
  // keeps it from matching n10 to n19.
  const std::string stale = R"({"id":"n1","version":"v")";
  std::string current;
  {
    // The block releases the database lock before request() takes it again.
    auto db = state->db.lock();
    auto version = object_snapshot_version(**db, "n1");
    ASSERT_TRUE(version && *version);
    current = **version;
  }
  later.replace(later.find(stale), stale.size(), fmt::format(R"({{"id":"n1","version":"{}")", current));
  // Inserted before the older request, so a list in insertion order would fail.
  request("later", 200, later);
  // An item may also be an array of id, title and version, in that order. No such note exists, so
  // the object must come back as null.
  request("earlier", 100, R"([["gone","Gone","v1"]])");
  // Items that are valid JSON but not an array leave the request in the list, with no items.
  request("not-a-list", 300, R"({"id":"n1","version":"v"})");
  // The oldest row of all, but already decided, so it must not appear among the three views.
  request("decided", 50, note_items(1), kFuture, "rejected");
  // Must come before the list, since it makes n0 the favourite that the list reports as protected.
  ASSERT_EQ(call("mcp_cleanup_heartbeat", R"({"favouriteId":"n0"})"), "null");

  auto answer = json::parse(call("mcp_cleanup_list"));
  ASSERT_TRUE(answer && answer->is_array()) << call("mcp_cleanup_list");
  const auto& views = answer->as_array();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(json::write(views[0]),
            R"({"id":"earlier","client":"agent","reason":"tidy up","scope_id":"workspace","created_at":100,)"
            R"("expires_at":4000000000000,"items":[{"id":"gone","title_at_request":"Gone","version":"v1",)"
            R"("object":null,"problem":"no longer exists"}]})");
  EXPECT_EQ(views[1].find("id")->as_string(), "later");
  EXPECT_EQ(json::write(*views[2].find("items")), "[]");

  const auto& items = views[1].find("items")->as_array();
  ASSERT_EQ(items.size(), kListedItemsPerRequest);
  EXPECT_EQ(items.back().find("id")->as_string(), "n19");
  // The current session's favourite is protected; its object is the note now.
  EXPECT_EQ(json::write(*items[0].find("problem")), R"("protected")");
  EXPECT_EQ(json::write(*items[1].find("problem")), "null");
  // n2 still has the dummy version. So does n0, yet it is reported as protected: protection takes
  // precedence over a changed version.
  EXPECT_EQ(json::write(*items[2].find("problem")), R"("changed since the AI looked at it")");
  const json::Value* object = items[0].find("object");
  ASSERT_TRUE(object != nullptr && object->is_object());
  EXPECT_EQ(object->find("title")->as_string(), "Note 0");
  EXPECT_EQ(object->find("content")->as_string(), "body");
  // Listing decides nothing about requests that can still run.
  EXPECT_EQ(decision("later"), "pending|-|0");
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_audit"), "0");
}

// Listing is also what closes requests of another session and those past their deadline. Each
// closure sets status, detail and decision time and adds an audit row.
TEST_F(CleanupListTest, ClosesRequestsThatCanNoLongerRunWithTheirDetailAndOneAuditRow) {
  // Three accepted item shapes: keyed, positional, and keyed in another order without a title.
  const std::string three = R"([{"id":"a","version":"va","title":"A"},["b","B","vb"],{"version":"vc","id":"c"}])";
  // The audit row stores every shape in one form, with keys in alphabetical order, a missing title
  // as an empty string and the decision "none".
  const std::string decided = R"([{"decision":"none","id":"a","title":"A","version":"va"},)"
                              R"({"decision":"none","id":"b","title":"B","version":"vb"},)"
                              R"({"decision":"none","id":"c","title":"","version":"vc"}])";
  // Its deadline is far ahead, so the foreign session alone must close it.
  request("old-session", 100, three, kFuture, "pending", "session-before");
  // The list runs in this millisecond or later, so a deadline equal to the current time must
  // already count as expired.
  request("due", 200, three, mcp_cleanup::now_ms());
  request("running", 300, "[]");

  auto first = json::parse(call("mcp_cleanup_list"));
  ASSERT_TRUE(first && first->is_array());
  ASSERT_EQ(first->as_array().size(), 1u);
  EXPECT_EQ(first->as_array()[0].find("id")->as_string(), "running");

  const struct {
    const char* id;
    const char* detail;
  } closed[] = {{"old-session", kEarlierSessionDetail}, {"due", kExpiredDetail}};
  for (const auto& c : closed) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(decision(c.id), fmt::format("expired|{}|1", c.detail));
    // The operation is NULL because closing a request moves nothing to the trash.
    EXPECT_EQ(audit_rows(c.id),
              (std::vector<std::string>{fmt::format("expired|NULL|agent|tidy up|{}|{}", decided, c.detail)}));
  }
  // A closed request is never listed or closed again.
  EXPECT_EQ(json::write(*json::parse(call("mcp_cleanup_list"))), json::write(*first));
  // Still two rows after a second list, one for each closed request.
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_audit"), "2");
}

TEST_F(CleanupListTest, RejectDecidesOnceAndRefusesWhatItCannotReject) {
  request("open", 100, R"([["a","A","va"]])");
  request("applied", 200, "[]", kFuture, "applied");
  request("old-session", 300, "[]", kFuture, "pending", "session-before");
  request("due", 400, "[]", mcp_cleanup::now_ms());

  EXPECT_EQ(reject("open"), "null");
  // Rejecting again succeeds but must not write again; the single audit row below proves it.
  EXPECT_EQ(reject("open"), "null");
  EXPECT_EQ(decision("open"), "rejected|rejected by the user|1");
  EXPECT_EQ(audit_rows("open"),
            (std::vector<std::string>{R"(rejected|NULL|agent|tidy up|[{"decision":"none","id":"a","title":"A",)"
                                      R"("version":"va"}]|rejected by the user)"}));

  EXPECT_EQ(reject("applied"), "error: this request is already applied");
  EXPECT_EQ(reject("missing"), "error: request not found");
  // Unlike the list, reject does not close a request of an earlier session: it refuses and leaves
  // the row pending.
  EXPECT_EQ(reject("old-session"), "error: this request belongs to an earlier session");
  EXPECT_EQ(decision("applied"), "applied|-|0");
  EXPECT_EQ(decision("old-session"), "pending|-|0");

  // Rejecting after an expiry keeps the expiry and its row only.
  ASSERT_EQ(call("mcp_cleanup_list"), "[]");
  EXPECT_EQ(reject("due"), "null");
  EXPECT_EQ(decision("due"), fmt::format("expired|{}|1", kExpiredDetail));
  EXPECT_EQ(scalar("SELECT group_concat(event) FROM mcp_cleanup_audit WHERE request_id = 'due'"), "expired");
  // The two rows are the rejection of "open" and the expiry of "old-session", which the list above
  // closed along with "due".
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_audit WHERE request_id <> 'due'"), "2");
  EXPECT_EQ(call("mcp_cleanup_reject", "{}"),
            "error: invalid args `requestId` for command `mcp_cleanup_reject`: command mcp_cleanup_reject "
            "missing required key requestId");
}

// A decision and its audit row must be stored together or not at all.
TEST_F(CleanupListTest, AFailedAuditInsertLeavesTheRequestPending) {
  request("closed-first", 100, "[]", mcp_cleanup::now_ms());
  request("refused", 200, "[]", mcp_cleanup::now_ms());
  request("to-reject", 300, "[]");
  // A temporary trigger belongs to one connection, and the commands use this same one.
  // RAISE(ABORT) undoes only the failing statement and keeps the transaction open, so the status
  // change has to be rolled back by the command itself. The WHEN clause lets one request through.
  exec("CREATE TEMP TRIGGER refuse_audit BEFORE INSERT ON mcp_cleanup_audit "
       "WHEN NEW.request_id <> 'closed-first' BEGIN SELECT RAISE(ABORT, 'audit refused'); END");

  EXPECT_EQ(reject("to-reject"), "error: audit refused");
  EXPECT_EQ(decision("to-reject"), "pending|-|0");

  // The list closes each request by itself: the earlier closure stays.
  EXPECT_EQ(call("mcp_cleanup_list"), "error: audit refused");
  EXPECT_EQ(decision("closed-first"), fmt::format("expired|{}|1", kExpiredDetail));
  EXPECT_EQ(decision("refused"), "pending|-|0");
  EXPECT_EQ(scalar("SELECT group_concat(request_id) FROM mcp_cleanup_audit"), "closed-first");
}

// SQLite does not allow BEGIN inside an open transaction, so the decision has to join the
// caller's. If it committed by itself, the rollback below could not take it back.
TEST_F(CleanupListTest, DecisionInsideTheCallersTransactionCommitsWithIt) {
  request("in-tx", 100, "[]");
  // Held to the end of the test, so the checks read through this connection and not through the
  // fixture's helpers.
  auto db = state->db.lock();
  auto loaded = load_cleanup_request(**db, "in-tx");
  ASSERT_TRUE(loaded && *loaded);
  {
    auto tx = sqlite::Transaction::begin(**db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(decide_cleanup_request(**db, "in-tx", **loaded, "conflict", "A: protected"));
    ASSERT_TRUE(tx->rollback());
  }
  EXPECT_EQ(db::testing::scalar(**db, "SELECT status FROM mcp_cleanup_requests"), "pending");
  EXPECT_EQ(db::testing::scalar(**db, "SELECT count(*) FROM mcp_cleanup_audit"), "0");
}

TEST_F(CleanupListTest, ARowOfTheWrongStorageClassIsSkippedInTheListButNotInTheReject) {
  request("sound", 100, "[]");
  request("text-time", 200, "[]");
  request("blob-items", 300, "[]");
  // SQLite can store a value of another type than the column declares, so such rows can exist and
  // the loader has to refuse them.
  exec("UPDATE mcp_cleanup_requests SET created_at = 'yesterday' WHERE id = 'text-time'");
  exec("UPDATE mcp_cleanup_requests SET items = X'5B5D' WHERE id = 'blob-items'");
  std::string errors[2];
  {
    // The expected messages come from the loader itself, so the test does not depend on their
    // wording. Index 0 is text-time, index 1 is blob-items.
    auto db = state->db.lock();
    errors[0] = load_cleanup_request(**db, "text-time").error().to_string();
    errors[1] = load_cleanup_request(**db, "blob-items").error().to_string();
  }

  ::testing::internal::CaptureStderr();
  const std::string listed = call("mcp_cleanup_list");
  const std::string logged = ::testing::internal::GetCapturedStderr();
  auto views = json::parse(listed);
  ASSERT_TRUE(views && views->is_array()) << listed;
  ASSERT_EQ(views->as_array().size(), 1u);
  EXPECT_EQ(views->as_array()[0].find("id")->as_string(), "sound");
  // SQLite sorts numbers before text, so by creation time the order is 100, 300, 'yesterday':
  // blob-items is reported before text-time.
  EXPECT_EQ(logged, fmt::format("MCP cleanup request skipped: blob-items: {}\n"
                                "MCP cleanup request skipped: text-time: {}\n",
                                errors[1], errors[0]));

  // Reject names a single request, so it reports the loader's error where the list only logs it.
  EXPECT_EQ(reject("text-time"), "error: " + errors[0]);
  EXPECT_EQ(reject("blob-items"), "error: " + errors[1]);
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_requests WHERE status = 'pending'"), "3");
}

class CleanupAuditTest : public CleanupListTest {
 protected:
  // 600 "rejected" rows after an applied row whose undo window is open, one
  // whose window closed, an undone one and its "undone" row.
  void fill() {
    const std::int64_t now = mcp_cleanup::now_ms();
    // Argument {0} is a deadline one minute ahead, {1} a moment already past. op-undone has an
    // open deadline but also an undone time, so only op-open can still be undone. The first four
    // audit rows get ids 1 to 4 and the 600 rejected ones 5 to 604. The undo rows name no columns
    // and depend on the table's column order.
    exec(fmt::format(
        "INSERT INTO mcp_cleanup_undo VALUES ('op-open', 'r1', 1, {0}, '[]', NULL), "
        "('op-closed', 'r2', 1, {1}, '[]', NULL), ('op-undone', 'r3', 1, {0}, '[]', {1});"
        "INSERT INTO mcp_cleanup_audit (at, event, request_id, operation_id, client, reason, items, outcome) "
        "VALUES (1, 'applied', 'r1', 'op-open', 'agent', 'tidy', '[]', '1 moved to trash'), "
        "(2, 'applied', 'r2', 'op-closed', '', '', '[]', ''), (3, 'applied', 'r3', 'op-undone', '', '', '[]', ''), "
        "(4, 'undone', 'r3', 'op-undone', '', '', '{{\"restored\":[],\"skipped\":[]}}', '0 restored, 0 skipped');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
        "INSERT INTO mcp_cleanup_audit (at, event, request_id, items) SELECT i, 'rejected', 'x' || i, '[]' FROM n;",
        now + 60'000, now - 1));
  }
  // The ids of the answer, or its text when it is no list.
  std::string ids(const std::string& payload) {
    const std::string text = call("mcp_cleanup_audit", payload);
    auto answer = json::parse(text);
    if (!answer || !answer->is_array()) {
      return text;
    }
    std::vector<std::int64_t> out;
    for (const auto& entry : answer->as_array()) {
      out.push_back(entry.find("id")->as_int());
    }
    // Long answers are shortened to their count, first, second-last and last id. The last stands
    // apart because an undoable cleanup can follow the newest rows after a gap: 604 down to 505
    // and then 1 gives "101 rows: 604..505,1".
    if (out.size() > 3) {
      return fmt::format("{} rows: {}..{},{}", out.size(), out.front(), out[out.size() - 2], out.back());
    }
    return fmt::format("{}", fmt::join(out, ","));
  }
};

TEST_F(CleanupAuditTest, LimitsTheNewestRowsAndKeepsUndoableCleanups) {
  EXPECT_EQ(ids(R"({"limit":0})"), "");
  fill();
  // The limit counts the newest rows, and the undoable cleanup with id 1 is added on top, even at
  // limit 0. Missing or null means 100 rows, 604 to 505; larger values are cut to 500, 604 to 105.
  // The largest u32 is accepted and cut, while one more is an error, as is 50.0 despite being a
  // whole number.
  const struct {
    const char* payload;
    const char* ids;
  } cases[] = {
      {R"({"limit":0})", "1"},
      {R"({"limit":2})", "604,603,1"},
      {"{}", "101 rows: 604..505,1"},
      {R"({"limit":null})", "101 rows: 604..505,1"},
      {R"({"limit":1000})", "501 rows: 604..105,1"},
      {R"({"limit":4294967295})", "501 rows: 604..105,1"},
      {R"({"limit":50.0})",
       "error: invalid args `limit` for command `mcp_cleanup_audit`: invalid type: floating point `50.0`, "
       "expected u32"},
      {R"({"limit":-1})",
       "error: invalid args `limit` for command `mcp_cleanup_audit`: invalid value: integer `-1`, expected u32"},
      {R"({"limit":4294967296})",
       "error: invalid args `limit` for command `mcp_cleanup_audit`: invalid value: integer `4294967296`, "
       "expected u32"},
      {R"({"limit":"5"})",
       "error: invalid args `limit` for command `mcp_cleanup_audit`: invalid type: string \"5\", expected u32"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(c.payload), c.ids) << c.payload;
  }
}

TEST_F(CleanupAuditTest, EntriesCarryTheirColumnsAndOnlyAnOpenUndoWindow) {
  fill();
  // Row 2 is the cleanup op-closed; its unreadable items must become null without failing the
  // list.
  exec("UPDATE mcp_cleanup_audit SET items = 'not json' WHERE id = 2");
  auto answer = json::parse(call("mcp_cleanup_audit", R"({"limit":600})"));
  ASSERT_TRUE(answer && answer->is_array());
  const auto& entries = answer->as_array();
  // The limit of 600 is cut to 500, and the undoable cleanup comes as one more entry at the end.
  ASSERT_EQ(entries.size(), 500u + 1u);
  // Read back from the table because fill() derives the deadline from the clock.
  const std::string until = scalar("SELECT undo_until FROM mcp_cleanup_undo WHERE operation_id = 'op-open'");
  EXPECT_EQ(json::write(entries.back()),
            fmt::format(R"({{"id":1,"at":1,"event":"applied","request_id":"r1","operation_id":"op-open",)"
                        R"("client":"agent","reason":"tidy","items":[],"outcome":"1 moved to trash",)"
                        R"("undo_until":{}}})",
                        until));

  // Leaves the four cleanup rows, which fit in the default limit. op-open is now among the newest
  // rows and must still appear only once.
  exec("DELETE FROM mcp_cleanup_audit WHERE id > 4");
  answer = json::parse(call("mcp_cleanup_audit", "{}"));
  ASSERT_TRUE(answer && answer->is_array());
  std::vector<std::string> shown;
  for (const auto& entry : answer->as_array()) {
    shown.push_back(fmt::format("{} {} {}", json::write(*entry.find("operation_id")), json::write(*entry.find("items")),
                                json::write(*entry.find("undo_until"))));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       R"("op-undone" {"restored":[],"skipped":[]} null)",  // undone: never a deadline
                       R"("op-undone" [] null)",                            // the cleanup was undone
                       R"("op-closed" null null)",                          // window closed; items not JSON
                       fmt::format(R"("op-open" [] {})", until),
                   }));
}

}  // namespace
}  // namespace corvane::mcp
