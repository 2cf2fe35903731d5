/*
 * Drives the update_object command against a fresh Store in each test and checks what an edit
 * leaves behind. Objects are seeded through the store, or by direct SQL where a state can't be
 * reached through the command. JSON payloads are then sent, and the answer is compared with the
 * object row, the history and relations tables and the count of integration_events. Refused or
 * failing edits are checked by taking these readings beforehand and expecting them unchanged
 * afterwards.
 */
#include <gtest/gtest.h>

#include "common/clock.h"
#include "objects/edit.h"
#include "objects/links.h"
#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// Flattens an object's history into one string, a line per entry in id order, so a before and
// after comparison is a single equality. The id is spliced into the SQL, so it must hold no single
// quote.
std::string history_rows(Store& store, const std::string& id) {
  std::string out;
  for (const auto& row :
       store.rows("SELECT source, writer, patch FROM history WHERE object_id = '" + id +
                  "' ORDER BY id")) {
    out += row[0] + "|" + row[1] + "|" + row[2] + "\n";
  }
  return out;
}

TEST(UpdateVersion, AStaleExpectedVersionIsAConflictThatChangesNothing) {
  Store store;
  const std::string id = store.create("note", "N", R"({"type":"doc"})");
  const Object before = store.read(id);
  // Starts with a comma because it is appended after other fields. The same text is sent twice: it
  // matches the stored version the first time and is stale the second, since the first edit moved
  // the version on.
  const std::string expected = R"(,"expectedUpdatedAt":)" + std::to_string(before.updated_at);

  const Object first =
      store.object("update_object", R"({"id":)" + q(id) + R"(,"title":"first")" + expected + "}");
  EXPECT_GT(first.updated_at, before.updated_at);
  // Taken after the accepted edit, so any difference found below comes from the refused one.
  const std::string history = history_rows(store, id);
  const std::string events = store.scalar("SELECT count(*) FROM integration_events");

  EXPECT_EQ(
      store.call("update_object",
                 R"({"id":)" + q(id) + R"(,"title":"second","props":"{\"a\":1}")" + expected + "}"),
      "error: conflict");
  EXPECT_EQ(store.read(id), first);
  EXPECT_EQ(history_rows(store, id), history);
  EXPECT_EQ(store.scalar("SELECT count(*) FROM integration_events"), events);

  // A missing object is reported as not_found even when a version is sent, so existence is decided
  // ahead of the version comparison.
  EXPECT_EQ(store.call("update_object", R"({"id":"gone","expectedUpdatedAt":1})"),
            "error: not_found");
  EXPECT_EQ(store.call("update_object", R"({"id":"gone"})"), "error: not_found");
}

TEST(UpdateVersion, TheNewVersionIsTheLaterOfNowAndTheOldPlusOne) {
  Store store;
  const std::string id = store.create("note", "N");
  // Read before the call, so it is a lower bound for the new version. The check allows equality
  // because the edit may finish within the same millisecond.
  const std::int64_t before_call = common::now_ms();
  const Object now_edit = store.object("update_object", R"({"id":)" + q(id) + "}");
  EXPECT_GE(now_edit.updated_at, before_call);

  // A stored version ahead of the clock: each edit adds exactly one.
  const std::int64_t future = common::now_ms() + 3'600'000;
  // An hour ahead, so the clock can't catch up during the test and the old version plus one is the
  // later value each time.
  store.exec(fmt::format("UPDATE objects SET updated_at = {} WHERE id = '{}'", future, id));
  EXPECT_EQ(store.object("update_object", R"({"id":)" + q(id) + "}").updated_at, future + 1);
  EXPECT_EQ(store.object("update_object", R"({"id":)" + q(id) + "}").updated_at, future + 2);
}

TEST(UpdateFields, AbsentFieldsStayAndAnEmptyEditStillRecords) {
  Store store;
  const std::string id = store.create("note", "Title", R"({"type":"doc"})", R"({"a":1})");
  const Object edited =
      store.object("update_object", R"({"id":)" + q(id) + R"(,"props":"{\"b\":2}"})");
  EXPECT_EQ(edited.title, "Title");
  EXPECT_EQ(edited.content, R"({"type":"doc"})");
  // Sent props replace the stored ones whole: the earlier "a" key is gone rather than merged with
  // "b".
  EXPECT_EQ(edited.props, R"({"b":2})");

  // An empty string is a value, not an absent field, so it clears the title.
  const Object empty_title = store.object("update_object", R"({"id":)" + q(id) + R"(,"title":""})");
  EXPECT_EQ(empty_title.title, "");
  // Counted after the earlier edits on purpose. The object had content when it was first edited,
  // so that edit also stored a baseline entry; from here on an edit adds exactly one.
  const std::size_t entries = std::stoul(store.scalar("SELECT count(*) FROM history"));
  const Object nothing = store.object("update_object", R"({"id":)" + q(id) + "}");
  EXPECT_GT(nothing.updated_at, empty_title.updated_at);
  EXPECT_EQ(std::stoul(store.scalar("SELECT count(*) FROM history")), entries + 1);
}

TEST(UpdateFields, TextArgumentsThatAreNotJsonAreRefusedBeforeAnyWrite) {
  Store store;
  const std::string id = store.create("note", "N");
  const Object before = store.read(id);
  // The position in the error refers to the text inside the argument, here the single character
  // "{", and not to the surrounding payload.
  EXPECT_EQ(store.call("update_object", R"({"id":)" + q(id) + R"(,"props":"{"})"),
            "error: invalid props JSON: EOF while parsing an object at line 1 column 1");
  EXPECT_EQ(store.call("update_object", R"({"id":)" + q(id) + R"(,"content":"# md"})"),
            "error: invalid content JSON: expected value at line 1 column 1");
  // Content is checked first.
  EXPECT_EQ(store.call("update_object", R"({"id":)" + q(id) + R"(,"content":"x","props":"y"})"),
            "error: invalid content JSON: expected value at line 1 column 1");
  EXPECT_EQ(store.read(id), before);
  // Zero, not merely unchanged: creating the note left no history entry, so a row here could only
  // come from a refused edit.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history"), "0");
}

TEST(UpdateWriter, OnlyTheExactEditorWriterIsKept) {
  Store store;
  struct Case {
    // Spliced into the payload as it is, so string cases carry their own quotes and null goes out
    // as a real JSON null.
    std::string writer_json;
    std::string stored;
  };
  const Case cases[] = {
      {R"("editor")", "editor"}, {R"("Editor")", "NULL"}, {R"("mcp")", "NULL"}, {"null", "NULL"}};
  for (const auto& c : cases) {
    // A new blank note for each case: its first edit stores no baseline, so the query below finds
    // a single history row.
    const std::string id = store.create("note", "N");
    store.ok("update_object", R"({"id":)" + q(id) + R"(,"writer":)" + c.writer_json + "}");
    EXPECT_EQ(store.scalar("SELECT writer FROM history WHERE object_id = '" + id + "'"), c.stored)
        << c.writer_json;
  }
}

// The old-title rule: a rename keeps the old title in `previousTitles` while
// another live note still links by it.
TEST(UpdatePreviousTitles, ARenameKeepsTheOldTitleForLinksThatStillUseIt) {
  struct Case {
    std::string name;
    std::string stored_title;
    std::string stored_props;
    std::string referrer;        // content of a linking note; empty: none
    std::string referrer_state;  // "", "trashed" or "archived"
    std::string new_title;
    // When unset, the payload has no props field and the old title is added to the stored props;
    // when set, it is added to the sent ones.
    std::optional<std::string> sent_props;
    std::string expected_props;
  };
  // Titles are compared trimmed and without regard to case, and a link counts by the part before
  // "|" or "#". So "Alpha" to " alpha " is no rename, and a listed " ALPHA " already covers
  // "Alpha" and isn't added twice, though the props are still written back compact with
  // "previousTitles" before "z". Props that can't be parsed start over as an empty object, and a
  // "previousTitles" that is no array is replaced by one. A sent array such as [1] has no place
  // for the key and is stored unchanged.
  const Case cases[] = {
      {"plain link",
       "Alpha",
       "{}",
       "see [[Alpha]]",
       "",
       "Beta",
       {},
       R"({"previousTitles":["Alpha"]})"},
      {"aliased link",
       "Alpha",
       "{}",
       "[[alpha|shown text]]",
       "",
       "Beta",
       {},
       R"({"previousTitles":["Alpha"]})"},
      {"heading link",
       "Alpha",
       "{}",
       "[[ Alpha #Intro]]",
       "",
       "Beta",
       {},
       R"({"previousTitles":["Alpha"]})"},
      {"archived referrer counts",
       "Alpha",
       "{}",
       "[[Alpha]]",
       "archived",
       "Beta",
       {},
       R"({"previousTitles":["Alpha"]})"},
      {"trashed referrer does not", "Alpha", "{}", "[[Alpha]]", "trashed", "Beta", {}, "{}"},
      {"no referrer", "Alpha", "{}", "", "", "Beta", {}, "{}"},
      {"case and blanks only", "Alpha", "{}", "[[Alpha]]", "", " alpha ", {}, "{}"},
      {"stored title trimmed",
       "  Alpha  ",
       "{}",
       "[[Alpha]]",
       "",
       "Beta",
       {},
       R"({"previousTitles":["Alpha"]})"},
      {"already listed, rewritten",
       "Alpha",
       R"({"z": 1, "previousTitles": [" ALPHA "]})",
       "[[Alpha]]",
       "",
       "Beta",
       {},
       R"({"previousTitles":[" ALPHA "],"z":1})"},
      {"sent props gain it", "Alpha", R"({"old":1})", "[[Alpha]]", "", "Beta", R"({"k":"ü"})",
       R"({"k":"ü","previousTitles":["Alpha"]})"},
      {"stored props not JSON",
       "Alpha",
       "{bad",
       "[[Alpha]]",
       "",
       "Beta",
       {},
       R"({"previousTitles":["Alpha"]})"},
      {"sent array kept", "Alpha", "{}", "[[Alpha]]", "", "Beta", "[1]", "[1]"},
      {"previousTitles not an array",
       "Alpha",
       R"({"previousTitles":"Old"})",
       "[[Alpha]]",
       "",
       "Beta",
       {},
       R"({"previousTitles":["Alpha"]})"},
      {"empty old title", "", "{}", "[[]]", "", "Beta", {}, "{}"},
  };
  for (const auto& c : cases) {
    Store store;
    const std::string target = store.create("note", c.stored_title);
    // Forced in after creation because one case stores text that is not JSON.
    store.force_props(target, c.stored_props);
    if (!c.referrer.empty()) {
      const std::string referrer = store.create("note", "R", c.referrer);
      store.with_conn([&](sqlite::Connection& conn) {
        // Links are built while the referrer is still live, so the trashed and archived cases
        // differ from the plain one only in the column set afterwards. A failed assertion here
        // leaves only the lambda, not the test.
        ASSERT_TRUE(sync_object_links(conn, referrer, c.referrer));
      });
      if (c.referrer_state == "trashed") {
        store.exec("UPDATE objects SET trashed_at = 1 WHERE id = '" + referrer + "'");
      } else if (c.referrer_state == "archived") {
        store.exec("UPDATE objects SET archived_at = 1 WHERE id = '" + referrer + "'");
      }
    }
    // The object is left open so props can be appended; the closing brace is added when it is
    // sent.
    std::string payload = R"({"id":)" + q(target) + R"(,"title":)" + q(c.new_title);
    if (c.sent_props) payload += R"(,"props":)" + q(*c.sent_props);
    const Object edited = store.object("update_object", payload + "}");
    EXPECT_EQ(edited.props, c.expected_props) << c.name;
    // The new title is stored exactly as sent: " alpha " keeps its blanks although the comparison
    // ignores them.
    EXPECT_EQ(edited.title, c.new_title) << c.name;
  }
}

TEST(UpdatePreviousTitles, OnlyAnotherNoteLinkingCounts) {
  Store store;
  // The object's own content links by its title; no relation to itself exists.
  const std::string id = store.create("note", "Alpha");
  // Content must itself be JSON, so the link text is a JSON string, escaped once more inside the
  // payload.
  store.ok("update_object", R"({"id":)" + q(id) + R"(,"content":"\"[[Alpha]]\""})");
  EXPECT_EQ(store.object("update_object", R"({"id":)" + q(id) + R"(,"title":"Beta"})").props, "{}");
  // The referrers are never rewritten.
  const std::string other = store.create("note", "Gamma");
  const Object referrer =
      store.object("create_object", R"({"type":"note","title":"r","content":"\"[[Gamma]]\""})");
  // Sends the same content again through an edit, which rebuilds the links, so the relation to
  // Gamma is in place before the rename.
  store.ok("update_object", R"({"id":)" + q(referrer.id) + R"(,"content":"\"[[Gamma]]\""})");
  store.ok("update_object", R"({"id":)" + q(other) + R"(,"title":"Delta"})");
  EXPECT_EQ(store.read(other).props, R"({"previousTitles":["Gamma"]})");
  EXPECT_EQ(store.read(referrer.id).content, "\"[[Gamma]]\"");
}

TEST(UpdateLinks, ContentRebuildsLinksAndPropsAloneDoNot) {
  Store store;
  store.create("note", "Target");
  const std::string id = store.create("note", "Source");
  const std::string content = R"("[[Target]]")";
  store.ok("update_object", R"({"id":)" + q(id) + R"(,"content":)" + q(content) + "}");
  const std::string links =
      "SELECT count(*) FROM relations WHERE from_id = '" + id + "' AND kind = 'links_to'";
  EXPECT_EQ(store.scalar(links), "1");

  // Removing the relation by hand makes a rebuild visible: the count stays 0 after an edit of
  // props alone and returns to 1 once content is sent.
  store.exec("DELETE FROM relations WHERE from_id = '" + id + "'");
  store.ok("update_object", R"({"id":)" + q(id) + R"(,"props":"{\"a\":1}"})");
  EXPECT_EQ(store.scalar(links), "0");
  // The same content again still rebuilds.
  store.ok("update_object", R"({"id":)" + q(id) + R"(,"content":)" + q(content) + "}");
  EXPECT_EQ(store.scalar(links), "1");
}

TEST(UpdateBaseline, TheFirstEditKeepsTheStateBeforeItUnlessItWasBlank) {
  struct Case {
    std::optional<std::string> content;
    std::optional<std::string> props;
    bool baseline;
  };
  // Either a non-blank content or non-blank props is enough for a baseline. Content that isn't
  // JSON, such as "# imported", counts too, while the title "Old" alone does not.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},  // "{}" and "{}"
      {"", "{}", false},
      {std::string(R"({"type":"doc","content":[{"type":"paragraph"}]})"), std::nullopt, true},
      {"# imported", std::nullopt, true},
      {std::nullopt, R"({"a":1})", true},
  };
  for (const auto& c : cases) {
    Store store;
    const std::string id = store.create("note", "Old", c.content, c.props);
    // A fixed version gives the baseline row a known ts and session_start. The object is read
    // after this write so the expected snapshot holds the same value.
    store.exec("UPDATE objects SET updated_at = 1234 WHERE id = '" + id + "'");
    const Object before = store.read(id);
    store.ok("update_object", R"({"id":)" + q(id) + R"(,"title":"New"})");
    // The second edit shows that the baseline is stored once: three rows are the baseline and two
    // edits, two rows are the edits alone.
    store.ok("update_object", R"({"id":)" + q(id) + R"(,"title":"Newer"})");
    auto rows =
        store.rows("SELECT source, ts, session_start, patch FROM history WHERE object_id = '" + id +
                   "' ORDER BY id");
    const std::string label = c.content.value_or("-") + " / " + c.props.value_or("-");
    ASSERT_EQ(rows.size(), c.baseline ? 3u : 2u) << label;
    if (c.baseline) {
      EXPECT_EQ(rows[0],
                (std::vector<std::string>{"baseline", "1234", "1234", history_snapshot(before)}))
          << label;
    }
    EXPECT_EQ(rows.back()[0], "local") << label;
  }
}

TEST(UpdateTransaction, AFailingFollowUpRollsTheWholeEditBack) {
  Store store;
  const std::string project = store.create("project", "P");
  // Sets up a roll-over with work to do: an active cycle holding a task, and a planned cycle in
  // the same project.
  const std::string cycle =
      store.create("cycle", "C1", std::nullopt, R"({"status":"active"})", project);
  store.create("cycle", "C2", std::nullopt, R"({"status":"planned"})", project);
  const std::string task =
      store.create("task", "T", std::nullopt, R"({"cycleId":)" + q(cycle) + "}", project);
  // A sibling whose props are not JSON makes the cycle roll-over's read fail.
  store.force_props(store.create("task", "broken", std::nullopt, std::nullopt, project), "{oops");
  const Object before = store.read(cycle);
  const std::string events = store.scalar("SELECT count(*) FROM integration_events");

  // The rename and the completed status travel in one edit, so a title that survived the failure
  // would reveal a partial commit.
  EXPECT_EQ(store.call("update_object",
                       R"({"id":)" + q(cycle) +
                           R"(,"title":"renamed","props":"{\"status\":\"completed\"}"})"),
            "error: malformed JSON");
  EXPECT_EQ(store.read(cycle), before);
  EXPECT_EQ(store.read(task).props, R"({"cycleId":)" + q(cycle) + "}");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history"), "0");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM integration_events"), events);
  // The connection is out of the transaction: the next edit works.
  store.ok("update_object", R"({"id":)" + q(cycle) + R"(,"title":"fine"})");
}

}  // namespace
}  // namespace corvane::objects
