/*
 * Sends object and relation commands through Store and compares the answers, and the rows they
 * leave, with literal expectations. The tests follow a request inwards: first the decoding of its
 * arguments, then a read by id, then the checks and stored texts of a create, and last its commit
 * and rollback. Each test opens its own in-memory Store, so nothing carries over between tests,
 * but the cases within one test share a store and run in order. Raw answers from Store::call serve
 * where an error or null is expected; Store::object parses an answer and reports a failure by
 * itself.
 */
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// Requests refused by the argument decoding before the command runs, and
// borderline ones that pass it.
TEST(ObjectCommandsDecoding, ArgumentsAreDecodedInOrderBeforeTheCommandRuns) {
  // Nothing is ever stored here, so a request that passes decoding finds nothing: reads answer
  // null or [], and update_object answers not_found. Any other error therefore comes from the
  // decoder.
  Store store;
  struct Case {
    std::string command;
    std::string payload;
    std::string answer;  // exact answer, or the prefix before "*"
  };
  // Pairs of cases mark the borders. A null is refused for the required id but passes for the
  // optional expectedUpdatedAt and includeArchived. Unknown keys such as state are ignored, and
  // keys are case-sensitive, so objectid does not supply objectId. A float is refused for an i64
  // even when it is whole, as 3.0 shows.
  const Case cases[] = {
      {"get_object", "{}",
       "error: invalid args `id` for command `get_object`: command get_object missing required "
       "key id"},
      {"get_object", R"({"id":5})",
       "error: invalid args `id` for command `get_object`: invalid type: integer `5`, expected a "
       "string"},
      {"get_object", R"({"id":null})",
       "error: invalid args `id` for command `get_object`: invalid type: null, expected a string"},
      {"get_object", R"({"id":"nobody","state":1,"ID":2})", "null"},
      {"list_objects", R"({"limit":2.5})",
       "error: invalid args `limit` for command `list_objects`: invalid type: floating point "
       "`2.5`, expected i64"},
      // -3 passes the decoder; SQLite reads a negative limit as no limit.
      {"list_objects", R"({"limit":-3})", "[]"},
      {"list_objects", R"({"offset":"1"})",
       "error: invalid args `offset` for command `list_objects`: invalid type: string \"1\", "
       "expected i64"},
      {"update_object", R"({"id":"x","expectedUpdatedAt":"17"})",
       "error: invalid args `expectedUpdatedAt` for command `update_object`: invalid type: "
       "string \"17\", expected i64"},
      {"update_object", R"({"id":"x","props":{"a":1}})",
       "error: invalid args `props` for command `update_object`: invalid type: map, expected a "
       "string"},
      {"update_object", R"({"id":"x","expectedUpdatedAt":null})", "error: not_found"},
      {"create_object", R"({"type":"note","content":"{}"})",
       "error: invalid args `title` for command `create_object`: command create_object missing "
       "required key title"},
      // The first failing key is the one reported.
      {"create_object", R"({"title":5,"content":7})",
       "error: invalid args `type` for command `create_object`: command create_object missing "
       "required key type"},
      {"get_history_entry", R"({"objectId":"x","id":3.0})",
       "error: invalid args `id` for command `get_history_entry`: invalid type: floating point "
       "`3.0`, expected i64"},
      {"get_history_entry", R"({"objectId":"x","id":3})", "null"},
      {"query_objects", R"({"includeArchived":1})",
       "error: invalid args `includeArchived` for command `query_objects`: invalid type: "
       "integer `1`, expected a boolean"},
      {"query_objects", R"({"includeArchived":null})", "[]"},
      {"restore_version", R"({"objectId":"x"})",
       "error: invalid args `versionId` for command `restore_version`: command restore_version "
       "missing required key versionId"},
      {"clear_history", R"({"objectid":"x"})",
       "error: invalid args `objectId` for command `clear_history`: command clear_history "
       "missing required key objectId"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.call(c.command, c.payload), c.answer) << c.command << " " << c.payload;
  }
}

TEST(ObjectCommandsGetObject, AnswersAnyObjectWholeOrNull) {
  Store store;
  const std::string props = R"({"_projectCalendarEvents":[1],"b":2})";
  const std::string id = store.create("project", "P", std::nullopt, props);
  // Both stamps are set, with different values, so the read shows that neither state hides the
  // object and that the two columns are not mixed up.
  store.exec("UPDATE objects SET archived_at = 5, trashed_at = 6 WHERE id = '" + id + "'");
  const Object o = store.object("get_object", R"({"id":)" + q(id) + "}");
  EXPECT_EQ(o.props, props);  // the hidden member stays in a read by id
  EXPECT_EQ(o.archived_at, 5);
  EXPECT_EQ(o.trashed_at, 6);
  EXPECT_EQ(store.call("get_object", R"({"id":"missing"})"), "null");
}

TEST(ObjectCommandsCreate, ChecksInOrderAndStoresTextsAsReceived) {
  Store store;
  const std::string parent = store.create("project", "P");
  store.exec("UPDATE objects SET trashed_at = 1 WHERE id = '" + parent + "'");
  struct Case {
    std::string payload;
    std::string error;  // empty: created
  };
  // The props error points at the closing brace, the sixth character of {"a":}. Props and content
  // only have to be valid JSON, not objects: an array and a bare string are both accepted.
  const Case cases[] = {
      // The type is checked before the content.
      {R"({"type":"gizmo","title":"x","content":"{"})", "unknown object type: gizmo"},
      {R"({"type":"note","title":"x","content":"{"})",
       "invalid content JSON: EOF while parsing an object at line 1 column 1"},
      {R"({"type":"note","title":"x","props":"{\"a\":}"})",
       "invalid props JSON: expected value at line 1 column 6"},
      {R"({"type":"note","title":"x","parentId":"nobody"})", "object not found: nobody"},
      {R"({"type":"note","title":""})", ""},
      {R"({"type":"note","title":"x","props":"[1, 2]","content":"\"just text\""})", ""},
      // The parent only has to exist: one in the Trash will do.
      {R"({"type":"note","title":"x","parentId":)" + q(parent) + "}", ""},
  };
  const std::string count_before = store.scalar("SELECT count(*) FROM objects");
  int created = 0;
  for (const auto& c : cases) {
    const std::string answer = store.call("create_object", c.payload);
    if (c.error.empty()) {
      EXPECT_FALSE(answer.starts_with("error: ")) << c.payload << ": " << answer;
      ++created;
    } else {
      EXPECT_EQ(answer, "error: " + c.error) << c.payload;
    }
  }
  // Refused requests must leave no row behind. Three of the seven cases succeed, so the table has
  // to grow by exactly 3.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM objects"),
            std::to_string(std::stoi(count_before) + created));

  const Object plain = store.object("create_object", R"({"type":"note","title":"plain"})");
  EXPECT_EQ(plain.content, "{}");
  EXPECT_EQ(plain.props, "{}");
  EXPECT_EQ(plain.created_at, plain.updated_at);
  EXPECT_FALSE(plain.parent_id);

  const Object kept =
      store.object("create_object", R"({"type":"task","title":"k","props":"[1, 2]",)"
                                    R"("parent_id":)" +
                                        q(parent) + "}");
  // Writing the parsed value out again could lose the space after the comma, so this text shows
  // that the original string is kept.
  EXPECT_EQ(kept.props, "[1, 2]");  // stored exactly as received
  EXPECT_FALSE(kept.parent_id);     // parent_id is not the key parentId

  const Object child =
      store.object("create_object", R"({"type":"note","title":"c","parentId":)" + q(parent) + "}");
  EXPECT_EQ(child.parent_id, parent);
  // Creation records no history.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history"), "0");
}

// A new object under a parent, and a new relation, write the row, the "in"
// or other relation, its sync state, the child's revision mark and outbox
// entries: each command stores them in one commit (a commit costs disk syncs)
// and, when a late statement fails, leaves none of them.
TEST(ObjectCommandsCreate, AnObjectOrRelationAndItsBookkeepingAreOneCommitAllOrNothing) {
  Store store;
  const std::string parent = store.create("project", "P");
  const std::string other = store.create("note", "N");
  int commits = 0;
  store.with_conn([&](sqlite::Connection& c) {
    // The hook runs on every commit of this connection and counts through the pointer to commits.
    // It must return 0, because a non-zero result makes SQLite turn the commit into a rollback.
    sqlite3_commit_hook(
        c.handle(),
        [](void* count) {
          ++*static_cast<int*>(count);
          return 0;
        },
        &commits);
  });
  // What a create writes anywhere, as one line.
  const auto written = [&] {
    // COALESCE is needed because joining with NULL gives NULL: without a local_rev row the whole
    // line would be NULL and the counts lost.
    return store.scalar(
        "SELECT (SELECT count(*) FROM objects) || ' ' || (SELECT count(*) FROM relations) || ' ' || "
        "(SELECT count(*) FROM sync_relation_state) || ' ' || "
        "(SELECT count(*) FROM sync_local_marks) || ' ' || (SELECT count(*) FROM sync_outbox) || "
        "' ' || (SELECT count(*) FROM integration_events) || ' ' || "
        "COALESCE((SELECT value FROM sync_state WHERE key = 'local_rev'), '-')");
  };
  const std::string under_parent =
      R"({"type":"task","title":"Follow-up","parentId":)" + q(parent) + "}";
  struct Case {
    std::string command;
    std::string payload;
  };
  // The order matters to the outbox check at the end of the loop, which counts entries that name
  // the same parent across both commands.
  const Case cases[] = {
      {"create_object", under_parent},
      {"create_relation",
       R"({"fromId":)" + q(other) + R"(,"toId":)" + q(parent) + R"(,"kind":"related"})"},
  };
  for (const auto& c : cases) {
    // The outbox refuses the relation's entry, the last thing written.
    store.exec(
        "CREATE TEMP TRIGGER refuse_relation_entry BEFORE INSERT ON main.sync_outbox "
        "WHEN new.event = 'relation.created' BEGIN SELECT RAISE(ABORT, 'outbox full'); END");
    const std::string before = written();
    const std::string refused = store.call(c.command, c.payload);
    EXPECT_TRUE(refused.starts_with("error: ") && refused.find("outbox full") != std::string::npos)
        << c.command << ": " << refused;
    // RAISE(ABORT) undoes only the statement that failed. The rows written before it disappear
    // only if the command rolls back its whole transaction, which is what the equal counts show.
    EXPECT_EQ(written(), before) << c.command;

    store.exec("DROP TRIGGER temp.refuse_relation_entry");
    // Reset after the trigger is dropped, so that commits made by the setup statements are not
    // charged to the command.
    commits = 0;
    const std::string answer = store.call(c.command, c.payload);
    EXPECT_FALSE(answer.starts_with("error: ")) << c.command << ": " << answer;
    EXPECT_EQ(commits, 1) << c.command;
    // The count adds up over the loop: 1 after the task is created under the parent, 2 once the
    // related link to the same parent follows.
    EXPECT_EQ(store.scalar("SELECT count(*) FROM sync_outbox WHERE event = 'relation.created' AND "
                           "payload LIKE '%" +
                           parent + "%'"),
              c.command == "create_object" ? "1" : "2")
        << c.command;
  }
}

}  // namespace
}  // namespace corvane::objects
