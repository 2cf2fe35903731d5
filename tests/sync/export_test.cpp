/*
 * Checks the snapshot that sync_export returns and the upkeep of the outbox behind it. Each test
 * builds its own Store, fills it through commands or raw SQL, then compares the answer or the rows
 * left in the tables. Store::call gives the raw answer text, for exact comparisons, while
 * Store::ok gives parsed JSON. The tests share no data, but order matters inside them: the first
 * export settles the device id, which changes the form of outbox ids and ends the cap on pending
 * entries. Where exact outbox contents matter, the outbox is emptied first.
 */
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/uuid.h"
#include "objects/object_commands_fixture.h"
#include "sync/journal.h"

namespace corvane::sync {
namespace {

using objects::commands_testing::q;
using objects::commands_testing::Store;

// The LL suffix makes the constant 64-bit, which its multiples need: 31 * kDayMs is 2,678,400,000,
// more than a 32-bit int can hold.
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

// The ids of a snapshot's outbox entries, in order.
std::vector<std::string> outbox_ids(const json::Value& snapshot) {
  // The results of find are dereferenced unchecked, so this may only be given a snapshot that has
  // an outbox whose entries each carry an operation_id.
  std::vector<std::string> out;
  for (const auto& e : snapshot.find("outbox")->as_array()) {
    out.push_back(e.find("operation_id")->as_string());
  }
  return out;
}

TEST(SyncExport, AnEmptyWorkspaceStillCarriesEveryKey) {
  Store store;
  store.exec("DELETE FROM sync_outbox");
  const std::string answer = store.call("sync_export", "{}");
  // Read after the export, because the export is what creates the device id; before it there may
  // be no row to read.
  const std::string device = store.scalar("SELECT value FROM sync_state WHERE key = 'device_id'");
  const std::string cursor = store.scalar("SELECT value FROM sync_state WHERE key = 'local_rev'");
  EXPECT_TRUE(common::is_canonical_uuid_text(device)) << device;
  // Doubled braces are fmt's escape for a literal brace. The cursor is kept as text in sync_state
  // but must appear in the answer as a bare number, hence no quotes around its placeholder.
  EXPECT_EQ(answer, fmt::format(R"({{"deviceId":"{}","cursor":{},"objects":[],"relations":[],)"
                                R"("tombstones":[],"relationTombstones":[],"outbox":[],"conflicts":[]}})",
                                device, cursor));
}

// A workspace with one row of each list, written exactly as the plugin gets it.
TEST(SyncExport, WritesEveryListInItsOrderAndKeyOrder) {
  Store store;
  const std::string a = "00000000-0000-4000-8000-00000000000a";
  const std::string b = "00000000-0000-4000-8000-00000000000b";
  const std::string c = "00000000-0000-4000-8000-00000000000c";
  // The rows are inserted out of their expected order so that sorting shows. Objects b and c tie
  // at updated_at 20 and fall back to the id, with a (30) last; tombstones y and z tie at 5, with
  // x (9) last. Only a→b gets a sync_relation_state row, so b→c has to fall back to 0. The outbox
  // is cleared after the other inserts, so that nothing queued by them joins the two entries added
  // here.
  store.exec(fmt::format(
      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, archived_at, "
      "trashed_at) VALUES "
      "('{0}', 'task', 'Tab\there \"q\"', 'line\nnext', '{{ \"s\" : 1 }}', 1, 30, NULL, 40),"
      "('{1}', 'note', 'B', '{{}}', '{{}}', 2, 20, 25, NULL),"
      "('{2}', 'note', 'C', '', '[1]', 3, 20, NULL, NULL);"
      "INSERT INTO relations VALUES ('{0}', '{1}', 'in'), ('{1}', '{2}', 'link');"
      "INSERT INTO sync_relation_state VALUES ('{0}', '{1}', 'in', 77);"
      "INSERT INTO sync_tombstones VALUES ('z', 5), ('y', 5), ('x', 9);"
      "INSERT INTO sync_relation_tombstones VALUES ('{0}', '{2}', 'in', 8);"
      "INSERT INTO sync_conflicts VALUES ('{2}', '{1}', '[\"title\"]');"
      "DELETE FROM sync_outbox;"
      "INSERT INTO sync_outbox (event_id, operation_id, event, object_id, object_type, "
      "occurred_at, payload, attempts) VALUES "
      "(NULL, 'pending:operation:u', 'relation.created', '{0}', 'relation', 9, '{{\"k\":1}}', 2),"
      "(3, 'pending:event:3', 'object.deleted', NULL, 'note', 4, '{{}}', 0);",
      a, b, c));
  const std::string answer = store.call("sync_export", "{}");
  const std::string device = store.scalar("SELECT value FROM sync_state WHERE key = 'device_id'");
  const std::string cursor = store.scalar("SELECT value FROM sync_state WHERE key = 'local_rev'");
  // In the raw strings \t, \n and \" are JSON escapes, while the insert above stored the real
  // characters. props and payload stay strings holding JSON, but a conflict's fields come out as a
  // real array. Object a gets b as parent_id from its 'in' relation; the 'link' from b to c gives
  // no parent. In the outbox, 'pending:event:3' becomes '<device>:event:3', while
  // 'pending:operation:u' is left as it is.
  const std::string expected =
      fmt::format(
          R"({{"deviceId":"{3}","cursor":{4},"objects":[)"
          R"({{"id":"{1}","type":"note","title":"B","content":"{{}}","props":"{{}}","created_at":2,"updated_at":20,"archived_at":25,"trashed_at":null,"parent_id":null}},)"
          R"({{"id":"{2}","type":"note","title":"C","content":"","props":"[1]","created_at":3,"updated_at":20,"archived_at":null,"trashed_at":null,"parent_id":null}},)"
          R"({{"id":"{0}","type":"task","title":"Tab\there \"q\"","content":"line\nnext","props":"{{ \"s\" : 1 }}","created_at":1,"updated_at":30,"archived_at":null,"trashed_at":40,"parent_id":"{1}"}}],)"
          R"("relations":[{{"from_id":"{0}","to_id":"{1}","kind":"in","created_at":77}},{{"from_id":"{1}","to_id":"{2}","kind":"link","created_at":0}}],)"
          R"("tombstones":[{{"object_id":"y","deleted_at":5}},{{"object_id":"z","deleted_at":5}},{{"object_id":"x","deleted_at":9}}],)"
          R"("relationTombstones":[{{"from_id":"{0}","to_id":"{2}","kind":"in","deleted_at":8}}],)"
          R"("outbox":[{{"operation_id":"{3}:event:3","event":"object.deleted","object_id":null,"object_type":"note","occurred_at":4,"payload":"{{}}","attempts":0,"state":"pending"}},)"
          R"({{"operation_id":"pending:operation:u","event":"relation.created","object_id":"{0}","object_type":"relation","occurred_at":9,"payload":"{{\"k\":1}}","attempts":2,"state":"pending"}}],)"
          R"("conflicts":[{{"originalId":"{1}","copyId":"{2}","fields":["title"]}}]}})",
          a, b, c, device, cursor);
  // Comparing the whole text also pins key order and the absence of whitespace, which a comparison
  // of parsed values could miss.
  EXPECT_EQ(answer, expected);
}

TEST(SyncExport, TheDeviceIdIsMadeOnceAndCursorsFollowMarks) {
  Store store;
  const std::string id = store.create("note", "n");
  const json::Value first = store.ok("sync_export", "{}");
  const json::Value second = store.ok("sync_export", "{}");
  EXPECT_EQ(first.find("deviceId")->as_string(), second.find("deviceId")->as_string());
  // The cursor may stand still or advance between two exports, but must not go back, so the check
  // is not for equality.
  EXPECT_GE(second.find("cursor")->as_int(), first.find("cursor")->as_int());

  // A mark far ahead of the clock: the next cursor reaches it.
  store.exec("UPDATE sync_state SET value = '99999999999999' WHERE key = 'local_rev'");
  // The stored counter is ahead of the clock, so the mark takes stored + 1: 99999999999999 becomes
  // 100000000000000. The ASSERT inside the lambda leaves only the lambda, not the test.
  store.with_conn([&](sqlite::Connection& conn) { ASSERT_TRUE(mark_local_revision(conn, id)); });
  // No WHERE is needed, as the test has a single object and so a single mark.
  const std::int64_t mark = std::stoll(store.scalar("SELECT rev FROM sync_local_marks"));
  const json::Value third = store.ok("sync_export", "{}");
  EXPECT_EQ(mark, 100000000000000);
  // A cursor below the mark would claim less than the snapshot already contains.
  EXPECT_GE(third.find("cursor")->as_int(), mark);
  EXPECT_EQ(third.find("deviceId")->as_string(), first.find("deviceId")->as_string());
}

TEST(SyncExport, PlaceholderIdsBecomeDeviceIdsAndOnlyThoseAcknowledge) {
  Store store;
  const std::string id = store.create("note", "before any export");
  // Relies on the create having queued exactly one entry, since the query names no row.
  const std::string placeholder = store.scalar("SELECT operation_id FROM sync_outbox");
  ASSERT_TRUE(placeholder.starts_with("pending:event:")) << placeholder;
  const std::string event = placeholder.substr(std::string("pending:event:").size());

  const json::Value snapshot = store.ok("sync_export", "{}");
  const std::string device = snapshot.find("deviceId")->as_string();
  // Only the prefix changes; the event number after "pending:event:" is carried over, so the entry
  // can still be told apart from others of the same device.
  EXPECT_EQ(outbox_ids(snapshot), std::vector<std::string>{device + ":event:" + event});
  store.with_conn([&](sqlite::Connection& conn) {
    // After the export the placeholder matches no entry, so nothing is acknowledged; the id that
    // the snapshot handed out matches exactly one.
    EXPECT_EQ(acknowledge_outbox_entry(conn, {placeholder}), 0);
    EXPECT_EQ(acknowledge_outbox_entry(conn, {device + ":event:" + event}), 1);
  });
  // Acknowledged entries never come back; later writes carry the device id.
  store.exec(fmt::format("UPDATE objects SET title = 'after' WHERE id = '{}'", id));
  const auto later = outbox_ids(store.ok("sync_export", "{}"));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_TRUE(later[0].starts_with(device + ":event:")) << later[0];
  // The update is a new event with its own number, so its id differs from the acknowledged one
  // although both concern the same object.
  EXPECT_NE(later[0], device + ":event:" + event);
}

TEST(SyncExport, CarriesTheOldest500PendingEntries) {
  Store store;
  store.exec("DELETE FROM sync_outbox");
  // 501 entries: occurred_at 1000 - i/2, so pairs tie and the id breaks them.
  std::string sql = "INSERT INTO sync_outbox (operation_id, event, object_type, occurred_at) VALUES ";
  for (int i = 0; i < 501; ++i) {
    // Padding to three digits makes text order agree with number order. Integer division forms the
    // pairs: 498 and 499 both give 1000 - 249 = 751.
    sql += fmt::format("{}('op-{:03}', 'relation.created', 'relation', {})", i ? "," : "", i,
                       1000 - i / 2);
  }
  store.exec(sql + ";INSERT INTO sync_state VALUES ('device_id', 'dev')");
  // The expected order is computed by SQL over all 501 rows, independently of the export and its
  // limit.
  const std::vector<std::string> all = [&] {
    std::vector<std::string> ids;
    for (auto& row : store.rows("SELECT operation_id FROM sync_outbox ORDER BY occurred_at, operation_id")) {
      ids.push_back(row[0]);
    }
    return ids;
  }();
  // op-500 alone at 750, then op-498 and op-499 tied at 751, smaller id first.
  ASSERT_EQ((std::vector<std::string>(all.begin(), all.begin() + 3)),
            (std::vector<std::string>{"op-500", "op-498", "op-499"}));

  auto listed = outbox_ids(store.ok("sync_export", "{}"));
  // The entry left out is the last in order, op-001, which ties with op-000 at 1000 and has the
  // larger id.
  EXPECT_EQ(listed, std::vector<std::string>(all.begin(), all.begin() + 500));
  store.with_conn([&](sqlite::Connection& conn) {
    // Acknowledging all[7] (op-492) leaves 500 pending, so op-001 now fits. The limit must
    // therefore count pending entries only, or a page would shrink as entries are acknowledged.
    EXPECT_EQ(acknowledge_outbox_entry(conn, {all[7]}), 1);
  });
  listed = outbox_ids(store.ok("sync_export", "{}"));
  std::vector<std::string> expected(all.begin(), all.end());
  expected.erase(expected.begin() + 7);
  EXPECT_EQ(listed, expected);
}

TEST(SyncExport, PropsTravelAsStoredWithoutTheHiddenMember) {
  Store store;
  const std::string hidden = store.create("project", "p", std::nullopt,
                                          R"({"a": 1, "_projectCalendarEvents": [{"x": 2}], "b": [ ]})");
  const std::string spaced = store.create("note", "s", std::nullopt, R"({ "a" :  1 ,"b":"\u00e9" })");
  const std::string plain = store.create("note", "t", std::nullopt, "{}");
  const std::string broken = store.create("note", "u");
  // Writes the text behind the command's back, to show that one object with unparsable props does
  // not make the export fail.
  store.force_props(broken, "not json {");
  const json::Value snapshot = store.ok("sync_export", "{}");
  // Keyed by id because objects created within the same millisecond may come out in either order.
  std::map<std::string, std::string> props;
  for (const auto& o : snapshot.find("objects")->as_array()) {
    props[o.find("id")->as_string()] = o.find("props")->as_string();
  }
  EXPECT_EQ(props[hidden], R"({"a":1,"b":[]})");
  EXPECT_EQ(props[spaced], R"({ "a" :  1 ,"b":"\u00e9" })");
  EXPECT_EQ(props[plain], "{}");
  EXPECT_EQ(props[broken], "not json {");
  // The stored props keep the member.
  EXPECT_NE(store.read(hidden).props.find("_projectCalendarEvents"), std::string::npos);
}

TEST(SyncExport, TrashedObjectsAndOldRelationsAreIncluded) {
  Store store;
  const std::string parent = store.create("project", "p");
  const std::string child = store.create("task", "c");
  // Inserted directly, with no sync_relation_state row, as for a relation older than that table;
  // this is why the export gives it created_at 0 below.
  store.exec(fmt::format("INSERT INTO relations VALUES ('{}', '{}', 'in')", child, parent));
  store.call("trash_object", fmt::format(R"({{"id":{}}})", q(child)));
  const auto trashed_at = store.read(child).trashed_at;
  // Must stop the test on failure, because the optional is dereferenced further down.
  ASSERT_TRUE(trashed_at);
  const json::Value snapshot = store.ok("sync_export", "{}");
  const auto& objects = snapshot.find("objects")->as_array();
  ASSERT_EQ(objects.size(), 2u);
  // The order of the two objects depends on clock times, so the child is found by id. The size
  // check above makes both indexes valid.
  const json::Value& exported =
      objects[0].find("id")->as_string() == child ? objects[0] : objects[1];
  EXPECT_EQ(exported.find("trashed_at")->as_int(), *trashed_at);
  EXPECT_EQ(exported.find("parent_id")->as_string(), parent);
  EXPECT_EQ(json::write(*snapshot.find("relations")),
            fmt::format(R"([{{"from_id":"{}","to_id":"{}","kind":"in","created_at":0}}])", child,
                        parent));
}

TEST(SyncMarkOutboxAttempts, CountsPendingEntriesOnly) {
  Store store;
  store.exec("DELETE FROM sync_outbox;"
             "INSERT INTO sync_outbox (operation_id, event, object_type, occurred_at, state) VALUES "
             "('p', 'relation.created', 'relation', 1, 'pending'),"
             "('k', 'relation.created', 'relation', 1, 'acked')");
  // An empty list is a valid request that succeeds and changes nothing.
  EXPECT_EQ(store.call("sync_mark_outbox_attempts", R"({"operationIds":[]})"), "null");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM sync_outbox WHERE last_attempt_at IS NOT NULL"), "0");
  EXPECT_EQ(store.call("sync_mark_outbox_attempts", R"({"operationIds":["p","k","p","none"]})"),
            "null");
  // 'p' was named twice and counts twice, the acknowledged 'k' keeps 0 attempts and no attempt
  // time, and the unknown id is passed over without an error.
  EXPECT_EQ(store.rows("SELECT operation_id, attempts, last_attempt_at IS NOT NULL FROM sync_outbox "
                       "ORDER BY operation_id"),
            (db::testing::Rows{{"k", "0", "0"}, {"p", "2", "1"}}));
  // One element of the wrong type rejects the call, even when a valid id comes before it.
  EXPECT_EQ(store.call("sync_mark_outbox_attempts", R"({"operationIds":["p",1]})"),
            "error: invalid args `operationIds` for command `sync_mark_outbox_attempts`: "
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(store.call("sync_mark_outbox_attempts", "{}"),
            "error: invalid args `operationIds` for command `sync_mark_outbox_attempts`: "
            "command sync_mark_outbox_attempts missing required key operationIds");
}

TEST(SyncOutboxPrune, WithoutADeviceOnlyTheNewest2000PendingStay) {
  Store store;
  const std::string id = store.create("note", "n");
  for (int i = 0; i < 2100; ++i) {
    store.exec(fmt::format("UPDATE objects SET title = 't{}' WHERE id = '{}'", i, id));
  }
  // Worked out before the export, so the expected value does not depend on what the export
  // deletes. The create and 2100 updates queue 2101 entries, so the oldest 101 must go.
  const std::string newest_kept = store.scalar(
      "SELECT min(event_id) FROM (SELECT event_id FROM sync_outbox ORDER BY rowid DESC LIMIT 2000)");
  const json::Value snapshot = store.ok("sync_export", "{}");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM sync_outbox"), "2000");
  EXPECT_EQ(store.scalar("SELECT min(event_id) FROM sync_outbox"), newest_kept);
  // Two separate limits: 2000 entries stay stored, but one snapshot lists no more than 500.
  EXPECT_EQ(snapshot.find("outbox")->as_array().size(), 500u);

  // Once a device id exists the cap no longer applies.
  for (int i = 0; i < 10; ++i) {
    store.exec(fmt::format("UPDATE objects SET title = 'u{}' WHERE id = '{}'", i, id));
  }
  store.ok("sync_export", "{}");
  // 2000 kept plus 10 new; with the cap still in force this would be 2000 again.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM sync_outbox"), "2010");
}

TEST(SyncOutboxPrune, AcknowledgedEntriesGoAfter30Days) {
  Store store;
  store.exec("DELETE FROM sync_outbox");
  const std::int64_t now = common::now_ms();
  // All three have occurred_at 1, so only acknowledged_at can tell them apart. The age runs from
  // the acknowledgement, and a pending entry stays however old its event is.
  store.exec(fmt::format(
      "INSERT INTO sync_outbox (operation_id, event, object_type, occurred_at, state, "
      "acknowledged_at) VALUES "
      "('old', 'relation.created', 'relation', 1, 'acked', {}),"
      "('recent', 'relation.created', 'relation', 1, 'acked', {}),"
      "('waiting', 'relation.created', 'relation', 1, 'pending', NULL)",
      now - 31 * kDayMs, now - 29 * kDayMs));
  store.with_conn([](sqlite::Connection& conn) { ASSERT_TRUE(prune_outbox(conn)); });
  EXPECT_EQ(store.rows("SELECT operation_id FROM sync_outbox ORDER BY operation_id"),
            (db::testing::Rows{{"recent"}, {"waiting"}}));
}

}  // namespace
}  // namespace corvane::sync
