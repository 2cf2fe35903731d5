// sync_apply through dispatch_command: the request's forms, plans and stale
// ids, held-back deletions, conflict descriptors, the tie rules, and the
// all-or-nothing transaction.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_tables.h"
#include "objects/object_commands_fixture.h"
#include "sync/apply.h"
#include "sync/apply_fixture.h"
#include "sync/journal.h"

namespace corvane::sync {
namespace {

using objects::commands_testing::Store;
using testing::descriptor;
using testing::ObjectRecord;
using testing::relation;
using testing::relation_tombstone;
using testing::Request;
using testing::result_text;
using testing::tombstone;

// Ids that parse as UUIDs, in ascending byte order.
const std::string kA = "00000000-0000-4000-8000-00000000000a";
const std::string kB = "00000000-0000-4000-8000-00000000000b";
const std::string kC = "00000000-0000-4000-8000-00000000000c";
const std::string kD = "00000000-0000-4000-8000-00000000000d";
const std::string kE = "00000000-0000-4000-8000-00000000000e";

// Inserts a plain note row with the given time.
void put(Store& store, const std::string& id, std::int64_t updated_at, const std::string& title = "t") {
  store.exec(fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                         "VALUES ('{}', 'note', '{}', '{{}}', '{{}}', 1, {})",
                         id, title, updated_at));
}

std::string apply(Store& store, const Request& request) { return store.call("sync_apply", request.payload()); }

std::vector<std::string> parents_of(Store& store, const std::string& id) {
  std::vector<std::string> out;
  for (auto& row : store.rows(fmt::format("SELECT to_id FROM relations WHERE from_id = '{}' AND kind = 'in' "
                                          "ORDER BY to_id",
                                          id))) {
    out.push_back(row[0]);
  }
  return out;
}

TEST(SyncApply, ReadsBothFormsOfTheRequestAndNamesWhatIsWrong) {
  const std::string prefix = "error: invalid args `request` for command `sync_apply`: ";
  const std::string lists = R"("objects":[],"relations":[],"tombstones":[],"relation_tombstones":[])";
  const std::string short_object = R"(["i","note","t","c","{}",1,2,null,null])";
  struct Case {
    std::string request;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"5", prefix + "invalid type: integer `5`, expected struct SyncApplyRequest"},
      {R"({"objects":[],"relations":[],"tombstones":[],"relation_tombstones":[]})", prefix + "missing field `cursor`"},
      {R"({"cursor":1,"objects":[],"relations":[],"tombstones":[]})",
       prefix + "missing field `relation_tombstones`"},
      {R"({"cursor":1,"cursor":2,)" + lists + "}", prefix + "duplicate field `cursor`"},
      {"[]", prefix + "invalid length 1, expected struct SyncApplyRequest with 8 elements"},
      {"[[],7,[],[],[]]", prefix + "invalid length 5, expected struct SyncApplyRequest with 8 elements"},
      {"[[],7,[],[],[],[],[],null,0]", prefix + "invalid length 9, expected fewer elements in array"},
      {R"({"cursor":1.5,)" + lists + "}", prefix + "invalid type: floating point `1.5`, expected i64"},
      {R"({"cursor":1,"objects":[)" + short_object + "]," + lists.substr(lists.find("\"relations\"")) + "}",
       prefix + "invalid length 9, expected struct Object with 10 elements"},
      {R"({"cursor":1,"expected":[],)" + lists + "}", prefix + "invalid type: sequence, expected a map"},
      {R"({"cursor":1,"objects":{},"relations":[],"tombstones":[],"relation_tombstones":[]})",
       prefix + "invalid type: map, expected a sequence"},
      // Unknown keys are skipped; the optional lists may be null; the answer
      // carries the cursor back.
      {R"({"cursor":-4,"extra":true,"conflicts":null,"acknowledged_operations":null,"expected":null,)" + lists + "}",
       result_text(0, 0, 0, 0, 0, -4)},
      {"[[],7,[],[],[],[]]", result_text(0, 0, 0, 0, 0, 7)},
      {"[[],8,[],[],[],[],[\"op\"],{}]", result_text(0, 0, 0, 0, 0, 8)},
  };
  Store store;
  for (const Case& c : cases) {
    EXPECT_EQ(store.call("sync_apply", R"({"request":)" + c.request + "}"), c.answer) << c.request;
  }
}

// Without a plan the peer's parent_id is ignored and parents arrive as "in"
// relations; a plan places each taken object that it names under its
// parent_id alone.
TEST(SyncApply, APlanPlacesOnlyTheObjectsItNames) {
  struct Case {
    std::string name;
    std::optional<json::Value> expected;
    std::vector<std::string> parents;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, {kA}},
      {"null", json::Value(nullptr), {kA}},
      {"empty", json::Value(json::Object{}), {kA}},
      {"naming the object", json::Value(json::Object{{kC, nullptr}}), {kB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    put(store, kA, 50);
    put(store, kB, 50);
    Request request;
    request.object({.id = kC, .parent_id = kB});
    request.relations.push_back(relation(kC, kA, "in", 10));
    request.expected = c.expected;
    EXPECT_EQ(apply(store, request), result_text(1, c.parents == std::vector<std::string>{kA} ? 1 : 0, 0, 0, 0, 0));
    EXPECT_EQ(parents_of(store, kC), c.parents);
  }
}

TEST(SyncApply, PlacementKeepsAnExistingParentAndDropsTheOthers) {
  Store store;
  put(store, kA, 50);
  put(store, kB, 50);
  put(store, kC, 50);
  store.exec(fmt::format("INSERT INTO relations VALUES ('{0}', '{1}', 'in'), ('{0}', '{2}', 'in');"
                         "INSERT INTO sync_relation_state VALUES ('{0}', '{1}', 'in', 7)",
                         kC, kA, kB));
  Request request;
  request.object({.id = kC, .title = "newer", .updated_at = 60, .parent_id = kA});
  request.expected = json::Value(json::Object{{kC, 50}});
  EXPECT_EQ(apply(store, request), result_text(1, 0, 0, 0, 0, 0));
  EXPECT_EQ(parents_of(store, kC), std::vector<std::string>{kA});
  EXPECT_EQ(store.scalar(fmt::format("SELECT created_at FROM sync_relation_state WHERE to_id = '{}'", kA)), "7");
  EXPECT_EQ(store.scalar(fmt::format("SELECT deleted_at >= {} FROM sync_relation_tombstones WHERE to_id = '{}'",
                                     common::now_ms() - 60'000, kB)),
            "1");
}

// A peer's "in" row against the parents its child already has: the later
// stamp stays, the loser is tombstoned with its own stamp, a row delivered
// again is not counted, and a row from an object to itself is refused.
TEST(SyncApply, APeersParentRowLeavesTheChildOneParent) {
  struct Case {
    std::string name;
    std::int64_t stored_stamp;  // C's stored row to A, 0 for none
    std::string peer_parent;
    std::int64_t peer_stamp;
    std::int64_t added;
    std::vector<std::string> parents;
    std::string tombstones;  // to_id@deleted_at of C's relation tombstones
  };
  const std::vector<Case> cases = {
      {"first parent", 0, kB, 10, 1, {kB}, ""},
      {"later than the stored one", 5, kB, 10, 1, {kB}, kA + "@5"},
      {"earlier than the stored one", 20, kB, 10, 0, {kA}, kB + "@10"},
      {"the stored one again", 5, kA, 9, 0, {kA}, ""},
      {"itself", 0, kC, 10, 0, {}, kC + "@10"},
      {"itself, later than the stored one", 5, kC, 10, 0, {}, kA + "@5," + kC + "@10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    put(store, kA, 50);
    put(store, kB, 50);
    put(store, kC, 50);
    if (c.stored_stamp != 0) {
      store.exec(fmt::format("INSERT INTO relations VALUES ('{0}', '{1}', 'in');"
                             "INSERT INTO sync_relation_state VALUES ('{0}', '{1}', 'in', {2})",
                             kC, kA, c.stored_stamp));
    }
    Request request;
    request.relations.push_back(relation(kC, c.peer_parent, "in", c.peer_stamp));
    EXPECT_EQ(apply(store, request), result_text(0, c.added, 0, 0, 0, 0));
    EXPECT_EQ(parents_of(store, kC), c.parents);
    EXPECT_EQ(store.scalar(fmt::format("SELECT COALESCE(group_concat(to_id || '@' || deleted_at), '') FROM "
                                       "(SELECT to_id, deleted_at FROM sync_relation_tombstones "
                                       "WHERE from_id = '{}' ORDER BY to_id)",
                                       kC)),
              c.tombstones);
    if (c.peer_parent == kA) {
      EXPECT_EQ(store.scalar(fmt::format("SELECT created_at FROM sync_relation_state WHERE to_id = '{}'", kA)),
                std::to_string(c.peer_stamp));
    }
  }
}

// An id refused for a plan that does not match, or for a change here after
// the planned export, is listed once, sorted; nothing about it is applied.
TEST(SyncApply, StaleIdsAreRefusedWholeAndListedOnceInOrder) {
  Store store;
  put(store, kB, 50);   // planned as missing
  put(store, kD, 50);   // moved here after the export: marked
  put(store, kE, 50);   // a relation target only
  store.with_conn([&](sqlite::Connection& conn) { ASSERT_TRUE(mark_local_revision(conn, kD)); });
  Request request;
  request.cursor = 1;
  request.expected = json::Value(json::Object{{kB, nullptr}, {kA, 5}, {kD, 51}});
  request.object({.id = kD, .title = "peer", .updated_at = 90});
  request.tombstones.push_back(tombstone(kD, 95));
  request.relations.push_back(relation(kD, kE, "link", 10));
  request.relations.push_back(relation(kE, kB, "link", 10));  // only its to_id is stale
  request.relation_tombstones.push_back(relation_tombstone(kD, kB, "link", 10));
  EXPECT_EQ(apply(store, request), result_text(0, 1, 0, 0, 0, 1, fmt::format("\"{}\",\"{}\",\"{}\"", kA, kB, kD)));
  EXPECT_EQ(store.scalar(fmt::format("SELECT title || updated_at FROM objects WHERE id = '{}'", kD)), "t50");
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM sync_tombstones"), "0");
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM sync_relation_tombstones"), "0");
  EXPECT_EQ(store.scalar("SELECT from_id FROM relations"), kE);

  // The same id without a plan: nothing is stale.
  request.expected.reset();
  EXPECT_EQ(apply(store, request), result_text(0, 0, 1, 1, 0, 1));
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM objects"), "2");
}

// An object held by an open cleanup undo window is not deleted by a peer; the
// deletion is parked, kept while the window stays open, and then applied, or
// finished without deleting when the object changed here meanwhile.
TEST(SyncApply, ADeletionOfAHeldObjectIsParkedUntilTheWindowCloses) {
  for (const bool changed_meanwhile : {false, true}) {
    SCOPED_TRACE(changed_meanwhile ? "changed meanwhile" : "unchanged");
    Store store;
    put(store, kA, 50);
    store.with_conn([](sqlite::Connection& conn) { ASSERT_TRUE(mcp::ensure_cleanup_tables(conn)); });
    store.exec(fmt::format("INSERT INTO mcp_cleanup_undo (operation_id, request_id, executed_at, undo_until, items) "
                           "VALUES ('op', 'r', 1, {}, '[{{\"id\":\"{}\"}}]')",
                           common::now_ms() + 3'600'000, kA));
    Request deletion;
    deletion.tombstones.push_back(tombstone(kA, 70));
    EXPECT_EQ(apply(store, deletion), result_text(0, 0, 0, 0, 0, 0));
    deletion.tombstones[0] = tombstone(kA, 80);
    EXPECT_EQ(apply(store, deletion), result_text(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(store.scalar("SELECT object_id || ':' || deleted_at || ':' || mark FROM mcp_cleanup_deferred_tombstones"),
              kA + ":80:0");
    EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM objects"), "1");

    if (changed_meanwhile) {
      EXPECT_NE(store.call("restore_object", fmt::format(R"({{"id":"{}"}})", kA)).rfind("error", 0), 0u);
    }
    store.exec("UPDATE mcp_cleanup_undo SET undo_until = 0");
    EXPECT_EQ(apply(store, Request{}), result_text(0, 0, 0, changed_meanwhile ? 0 : 1, 0, 0));
    EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM mcp_cleanup_deferred_tombstones"), "0");
    if (changed_meanwhile) {
      EXPECT_EQ(store.scalar(fmt::format("SELECT updated_at > 80 FROM objects WHERE id = '{}'", kA)), "1");
      EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM sync_tombstones"), "0");
    } else {
      EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM objects"), "0");
      EXPECT_EQ(store.scalar("SELECT deleted_at FROM sync_tombstones"), "80");
    }
  }
}

TEST(SyncApply, ConflictDescriptorsAreBoundedByTheObjectsAndTheFirstPerCopyWins) {
  struct Case {
    std::string name;
    int objects;  // how many of the request's objects are sent (copy first)
    json::Array conflicts;
    std::string recorded;
  };
  const std::vector<Case> cases = {
      {"no objects, no descriptor looked at", 0, {descriptor(kA, kC, {"title"})}, ""},
      {"the first for a copy wins", 2,
       {descriptor(kA, kC, {"title"}), descriptor(kB, kC, {"content"})}, kA + ":" + kC + ":[\"title\"]"},
      {"a failing first still wins over later ones for its copy", 2,
       {descriptor(kD, kC, {"title"}), descriptor(kA, kC, {"content"})}, ""},
      {"a malformed entry uses up budget", 1,
       {json::Value(json::Object{{"copyId", 5}}), descriptor(kA, kC, {"title"})}, ""},
      {"the copy must be among the objects", 2, {descriptor(kC, kB, {"title"})}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    put(store, kA, 50);
    put(store, kB, 50);
    Request request;
    const std::vector<ObjectRecord> sent = {{.id = kC}, {.id = kE}};
    for (int i = 0; i < c.objects; ++i) request.object(sent[static_cast<std::size_t>(i)]);
    request.conflicts = c.conflicts;
    EXPECT_EQ(apply(store, request), result_text(c.objects, 0, 0, 0, 0, 0));
    const std::string recorded =
        store.scalar("SELECT original_id || ':' || copy_id || ':' || fields FROM sync_conflicts");
    EXPECT_EQ(recorded, c.recorded.empty() ? "<no row>" : c.recorded);
  }
}

// Each record is decided by its own time; a deletion wins a tie, and between
// two rows of one time the greater wins on every side.
TEST(SyncApply, TiesAreSettledTheSameWayEverywhere) {
  struct Case {
    std::string name;
    std::string setup;  // run on a store holding A (updated 100, title "m")
    Request request;
    std::string answer;
    std::string state;  // the query below
  };
  const std::string state_sql =
      "SELECT COALESCE((SELECT group_concat(title || '@' || updated_at) FROM objects), '') || '|' || "
      "(SELECT COUNT(*) FROM sync_tombstones) || '|' || "
      "(SELECT COUNT(*) FROM relations) || '|' || (SELECT COUNT(*) FROM sync_relation_tombstones)";
  auto with_object = [](ObjectRecord o) {
    Request r;
    r.object(o);
    return r;
  };
  auto with_tombstone = [](std::int64_t at) {
    Request r;
    r.tombstones.push_back(tombstone(kA, at));
    return r;
  };
  // B, and a relation A -> B created at 40 (for the cases that want one).
  const std::string other = fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, "
                                        "updated_at) VALUES ('{}', 'note', 'z', '{{}}', '{{}}', 1, 1);",
                                        kB);
  const std::string link = other + fmt::format("INSERT INTO relations VALUES ('{0}', '{1}', 'link');"
                                               "INSERT INTO sync_relation_state VALUES ('{0}', '{1}', 'link', 40);",
                                               kA, kB);
  Request relation_at_40;
  relation_at_40.relations.push_back(relation(kA, kB, "link", 40));
  Request deletion_at_40;
  deletion_at_40.relation_tombstones.push_back(relation_tombstone(kA, kB, "link", 40));
  Request deletion_at_39 = deletion_at_40;
  deletion_at_39.relation_tombstones[0] = relation_tombstone(kA, kB, "link", 39);
  const std::vector<Case> cases = {
      {"a greater row of the same time wins", "", with_object({.id = kA, .title = "n"}), result_text(1, 0, 0, 0, 0, 0),
       "n@100|0|0|0"},
      {"a lesser row of the same time loses", "", with_object({.id = kA, .title = "a"}), result_text(0, 0, 0, 0, 0, 0),
       "m@100|0|0|0"},
      {"an equal row changes nothing", "", with_object({.id = kA, .title = "m"}), result_text(0, 0, 0, 0, 0, 0),
       "m@100|0|0|0"},
      {"an older row loses whatever it holds", "", with_object({.id = kA, .title = "z", .updated_at = 99}),
       result_text(0, 0, 0, 0, 0, 0), "m@100|0|0|0"},
      {"a tombstone of the same time deletes", "", with_tombstone(100), result_text(0, 0, 0, 1, 0, 0), "|1|0|0"},
      {"a tombstone 1 ms older loses", "", with_tombstone(99), result_text(0, 0, 0, 0, 0, 0), "m@100|0|0|0"},
      {"an object as old as the stored tombstone stays deleted",
       fmt::format("DELETE FROM objects; INSERT INTO sync_tombstones VALUES ('{}', 100)", kA),
       with_object({.id = kA, .title = "z"}), result_text(0, 0, 0, 0, 0, 0), "|1|0|0"},
      {"an object 1 ms newer than the tombstone comes back",
       fmt::format("DELETE FROM objects; INSERT INTO sync_tombstones VALUES ('{}', 100)", kA),
       with_object({.id = kA, .title = "z", .updated_at = 101}), result_text(1, 0, 0, 0, 0, 0), "z@101|0|0|0"},
      {"a relation as old as the stored deletion stays deleted",
       other + fmt::format("INSERT INTO sync_relation_tombstones VALUES ('{}', '{}', 'link', 40)", kA, kB),
       relation_at_40, result_text(0, 0, 0, 0, 0, 0), "m@100,z@1|0|0|1"},
      {"a relation deletion as late as the creation deletes", link, deletion_at_40, result_text(0, 0, 1, 0, 0, 0),
       "m@100,z@1|0|0|1"},
      {"a relation deletion 1 ms older loses", link, deletion_at_39, result_text(0, 0, 0, 0, 0, 0),
       "m@100,z@1|0|1|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    put(store, kA, 100, "m");
    if (!c.setup.empty()) {
      store.exec(c.setup);
    }
    EXPECT_EQ(apply(store, c.request), c.answer);
    EXPECT_EQ(store.scalar(state_sql), c.state);
  }
}

TEST(SyncApply, AcknowledgesOutboxEntriesAndCountsEachDeletionOnce) {
  Store store;
  put(store, kA, 50);
  store.exec("UPDATE sync_outbox SET operation_id = 'op-1'");
  Request request;
  request.cursor = 12;
  request.acknowledged = {json::Value("op-1"), json::Value("op-1"), json::Value("unknown")};
  request.tombstones = {tombstone(kA, 60), tombstone(kA, 60), tombstone(kB, 60), tombstone(kB, 61)};
  EXPECT_EQ(apply(store, request), result_text(0, 0, 0, 2, 1, 12));
  EXPECT_EQ(store.scalar("SELECT state FROM sync_outbox WHERE operation_id = 'op-1'"), "acked");
  EXPECT_EQ(store.scalar(fmt::format("SELECT deleted_at FROM sync_tombstones WHERE object_id = '{}'", kB)), "61");
}

// A peer's deletion takes the object's relations in both directions, each
// with a tombstone later than any stamp it had, and the object's history.
TEST(SyncApply, ADeletionTakesRelationsBothWaysAndTheHistory) {
  Store store;
  put(store, kA, 50);
  put(store, kB, 50);
  put(store, kC, 50);
  store.exec(fmt::format("INSERT INTO relations VALUES ('{0}', '{1}', 'in'), ('{2}', '{0}', 'link');"
                         "INSERT INTO sync_relation_state VALUES ('{2}', '{0}', 'link', 90);"
                         "INSERT INTO history (object_id, ts, patch, source) VALUES ('{0}', 1, '{{}}', 'local')",
                         kA, kB, kC));
  Request request;
  request.tombstones.push_back(tombstone(kA, 60));
  EXPECT_EQ(apply(store, request), result_text(0, 0, 0, 1, 0, 0));
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM relations"), "0");
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM history"), "0");
  EXPECT_EQ(store.scalar("SELECT group_concat(kind || '@' || deleted_at) FROM "
                         "(SELECT kind, deleted_at FROM sync_relation_tombstones ORDER BY kind)"),
            "in@60,link@91");
}

// A peer's props that this SQLite cannot read as JSON would fail the object
// triggers on every retry: the row is left out and said so.
TEST(SyncApply, PropsThatAreNotJsonHereAreSkippedWithALine) {
  Store store;
  put(store, kA, 50);
  Request request;
  request.object({.id = kA, .title = "new", .updated_at = 60, .props = "{a:1}"});
  request.object({.id = kB, .props = "{'x':1,}"});
  request.object({.id = kC, .props = "[1]"});
  request.expected = json::Value(json::Object{{kA, 50}, {kB, nullptr}});
  ::testing::internal::CaptureStderr();
  const std::string answer = apply(store, request);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, result_text(1, 0, 0, 0, 0, 0));
  EXPECT_EQ(err, fmt::format("sync apply skipped {0}: props are not valid JSON\n"
                             "sync apply skipped {1}: props are not valid JSON\n",
                             kA, kB));
  EXPECT_EQ(store.scalar("SELECT group_concat(id || title, ' ') FROM objects ORDER BY id"), kA + "t " + kC + "t");
}

// The hidden member of props never travels: a peer's newer props keep it.
TEST(SyncApply, APeersNewerPropsKeepTheStoredHiddenMember) {
  Store store;
  put(store, kA, 50);
  store.exec(fmt::format(R"(UPDATE objects SET props = '{{"a":1,"_projectCalendarEvents":[{{"id":"e"}}]}}')"
                         " WHERE id = '{}'",
                         kA));
  Request request;
  request.object({.id = kA, .updated_at = 60, .props = R"({"b":2})"});
  EXPECT_EQ(apply(store, request), result_text(1, 0, 0, 0, 0, 0));
  EXPECT_EQ(store.scalar("SELECT props FROM objects"), R"({"b":2,"_projectCalendarEvents":[{"id":"e"}]})");
  const json::Value snapshot = store.ok("sync_export", "{}");
  EXPECT_EQ(snapshot.find("objects")->as_array()[0].find("props")->as_string(), R"({"b":2})");
  // The same row again, now of equal time: nothing changes.
  EXPECT_EQ(apply(store, request), result_text(0, 0, 0, 0, 0, 0));
}

// A reader holding the file makes the COMMIT fail: the whole apply is rolled
// back, its text answered, and the connection is free for the next command.
TEST(SyncApply, AFailedCommitLeavesNothingAndTheNextCommandWorks) {
  db::testing::TempDir dir;
  const std::string path = dir.file("corvane.db");
  Store store(path);
  store.exec("PRAGMA busy_timeout = 10");
  auto reader = sqlite::Connection::open(path);
  ASSERT_TRUE(reader);
  db::testing::exec(**reader, "BEGIN; SELECT COUNT(*) FROM objects;");
  Request request;
  request.object({.id = kA});
  EXPECT_EQ(apply(store, request), "error: database is locked");
  db::testing::exec(**reader, "COMMIT");
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM objects"), "0");
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM history"), "0");
  EXPECT_EQ(apply(store, request), result_text(1, 0, 0, 0, 0, 0));
}

// The history cap is the last step; when it fails, nothing of the call stays.
TEST(SyncApply, AFailingHistoryCapRollsBackEverything) {
  Store store;
  put(store, kB, 50);
  store.exec("UPDATE sync_outbox SET operation_id = 'op-1';"
             "INSERT INTO history (object_id, ts, patch, source) VALUES ('old', 1, 'xxxxxxxxxx', 'local');"
             "CREATE TRIGGER pinned BEFORE DELETE ON history BEGIN SELECT RAISE(ABORT, 'history is pinned'); END;");
  Request request;
  request.object({.id = kA, .content = "a long enough content"});
  request.tombstones.push_back(tombstone(kC, 5));
  request.acknowledged.push_back(json::Value("op-1"));
  auto decoded = SyncApplyRequest::from_json(request.to_json());
  ASSERT_TRUE(decoded);
  const std::string before = store.scalar(
      "SELECT (SELECT COUNT(*) FROM objects) || (SELECT COUNT(*) FROM history) || "
      "(SELECT COUNT(*) FROM sync_tombstones) || (SELECT group_concat(state) FROM sync_outbox)");
  auto applied = store.with_conn([&](sqlite::Connection& conn) { return apply_sync_request(conn, *decoded, 5); });
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().to_string(), "history is pinned");
  EXPECT_EQ(store.scalar("SELECT (SELECT COUNT(*) FROM objects) || (SELECT COUNT(*) FROM history) || "
                         "(SELECT COUNT(*) FROM sync_tombstones) || (SELECT group_concat(state) FROM sync_outbox)"),
            before);
  // With a budget that does not bite, the same request goes through.
  auto again = store.with_conn([&](sqlite::Connection& conn) { return apply_sync_request(conn, *decoded); });
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again->applied_objects, 1);
}

// The peer's versions enter the history as "sync" entries; the local version
// is kept first (as a baseline when it has none) only when the text changes.
TEST(SyncApply, HistoryKeepsTheLocalTextBeforeThePeersText) {
  struct Case {
    std::string name;
    bool stored;
    ObjectRecord incoming;
    std::string sources;  // of the object's history, oldest first
  };
  const std::vector<Case> cases = {
      {"a new object", false, {.id = kA, .content = "body"}, "sync"},
      {"only the Trash time differs", true, {.id = kA, .updated_at = 200, .content = "body", .trashed_at = 150}, ""},
      {"only the type differs", true, {.id = kA, .updated_at = 200, .type = "task", .content = "body"}, ""},
      {"the title differs", true, {.id = kA, .title = "peer", .updated_at = 200, .content = "body", .created_at = 50},
       "baseline,sync"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    if (c.stored) {
      store.exec(fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                             "VALUES ('{}', 'note', 't', 'body', '{{}}', 1, 100)",
                             kA));
    }
    Request request;
    request.object(c.incoming);
    EXPECT_EQ(apply(store, request), result_text(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(store.scalar("SELECT COALESCE(group_concat(source), '') FROM (SELECT source FROM history ORDER BY id)"),
              c.sources);
    EXPECT_EQ(store.scalar("SELECT created_at FROM objects"), "1");
  }
}

// Sends `from`'s whole snapshot to `to`, as a sync plugin without a plan does.
std::string send_snapshot(Store& from, Store& to) {
  const json::Value snapshot = from.ok("sync_export", "{}");
  Request request;
  request.objects = snapshot.find("objects")->as_array();
  request.relations = snapshot.find("relations")->as_array();
  request.tombstones = snapshot.find("tombstones")->as_array();
  request.relation_tombstones = snapshot.find("relationTombstones")->as_array();
  request.conflicts = snapshot.find("conflicts")->as_array();
  return apply(to, request);
}

// Trash and restore are new versions, so a peer takes them; a note restored
// after its peer deleted it for good comes back there instead of going here.
TEST(SyncApply, TrashAndRestoreReachThePeerAndOutliveAnOlderDeletion) {
  Store a;
  Store b;
  const std::string id = a.create("note", "shared");
  send_snapshot(a, b);
  const std::string id_arg = fmt::format(R"({{"id":"{}"}})", id);
  const std::string state_sql = fmt::format("SELECT trashed_at IS NOT NULL FROM objects WHERE id = '{}'", id);

  a.ok("trash_object", id_arg);
  EXPECT_EQ(send_snapshot(a, b), result_text(1, 0, 0, 0, 0, 0));
  EXPECT_EQ(b.scalar(state_sql), "1");

  // B empties its Trash; A restores the note a moment later.
  EXPECT_EQ(b.call("delete_object", id_arg), "true");
  // A later millisecond than the deletion (an equal one goes to the deletion).
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  a.ok("restore_object", id_arg);
  EXPECT_EQ(send_snapshot(b, a), result_text(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(a.scalar(state_sql), "0");
  EXPECT_EQ(send_snapshot(a, b), result_text(1, 0, 0, 0, 0, 0));
  EXPECT_EQ(b.scalar(state_sql), "0");
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM sync_tombstones"), "0");
}

}  // namespace
}  // namespace corvane::sync
