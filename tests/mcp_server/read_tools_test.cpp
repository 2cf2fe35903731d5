// The reading tools on pipes: what an AI may read, and what it never sees.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/sha256.h"
#include "mcp/cleanup_request.h"
#include "mcp_server/workspace_fixture.h"
#include "objects/relations.h"

namespace corvane::mcp_server::testing {
namespace {

// Calls the reading tools on workspaces filled with readable, hidden and malformed records and
// compares what comes back with what was stored. Records are added through the fixture's own
// connection, sometimes bent by direct SQL, and read through a server process on the same
// database. Hidden records must be missing from lists, searches, relations and changes alike, and
// asking for one by id must look the same as asking for one that does not exist. Most checks
// reduce an answer to its titles or ids and compare the whole list, so an extra record fails as
// surely as a missing one.
std::vector<std::string> titles(const json::Value& answer, std::string_view list = "notes") {
  std::vector<std::string> out;
  for (const json::Value& item : answer.find(list)->as_array()) {
    out.push_back(item.find("title")->as_string());
  }
  return out;
}

std::vector<std::string> type_names(const json::Value& answer) {
  std::vector<std::string> out;
  for (const json::Value& type : answer.find("types")->as_array()) {
    out.push_back(type.find("name")->as_string());
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

TEST(McpServerReading, FinanceRecordsFollowTheFinanceSetting) {
  TestWorkspace workspace;
  const objects::Object vendor = workspace.add("vendor", "Acme Supplies");
  // The project itself stays readable under both settings; only its finance props come and go.
  const objects::Object project =
      workspace.add("project", "Acme rollout", R"({"openingCash":100,"plannedBudget":5,"color":"red"})");
  auto server = workspace.start_initialized(Mode::ProposeOnly);
  // One server lives through both rounds, so a changed setting has to take effect without a
  // restart.
  for (const bool finance : {false, true}) {
    SCOPED_TRACE(finance ? "finance shared" : "finance not shared");
    workspace.set_setting("include_finance", finance ? "1" : "0");
    // Comparing with the flag itself tests both directions: the vendor must be absent at false and
    // present at true.
    EXPECT_EQ(contains(titles(server->tool_json("list_notes")), "Acme Supplies"), finance);
    EXPECT_EQ(contains(titles(server->tool_json("search_notes", {{"query", "acme"}})), "Acme Supplies"), finance);
    EXPECT_EQ(contains(type_names(server->tool_json("list_types")), "vendor"), finance);
    const ToolAnswer got = server->tool("get_note", {{"id", vendor.id}});
    EXPECT_EQ(got.is_error, !finance) << got.text;
    if (!finance) {
      EXPECT_EQ(got.text, "Object not found.");
    }
    const json::Value read = server->tool_json("get_note", {{"id", project.id}});
    // The colour stays in both rounds, so the props are filtered key by key and not dropped as a
    // whole.
    EXPECT_EQ(read.find("object")->find("props")->as_string(),
              finance ? R"({"openingCash":100,"plannedBudget":5,"color":"red"})" : R"({"color":"red"})");
  }
}

TEST(McpServerReading, ProtectedRecordsAreNeverShown) {
  TestWorkspace workspace;
  const objects::Object secret = workspace.add("note", "Secret plan", R"({"_protected":true})");
  // Props that are an array cannot say whether the record is protected, so the record is treated
  // as hidden.
  const objects::Object odd = workspace.add("note", "Odd plan", R"(["not","an","object"])");
  // A protected flag of false does not hide the note. Neither key with a leading underscore may be
  // shown, though, which leaves only the status.
  const objects::Object open = workspace.add("note", "Open plan", R"({"_protected":false,"_mark":1,"status":"x"})");
  // The open note is the source of one relation and the target of the other, so both directions
  // are tested against a hidden partner.
  ASSERT_TRUE(objects::add_relation(workspace.conn(), open.id, secret.id, "link"));
  ASSERT_TRUE(objects::add_relation(workspace.conn(), odd.id, open.id, "link"));
  auto server = workspace.start_initialized(Mode::Normal);

  EXPECT_EQ(titles(server->tool_json("list_notes")), std::vector<std::string>{"Open plan"});
  EXPECT_EQ(titles(server->tool_json("search_notes", {{"query", "plan"}})), std::vector<std::string>{"Open plan"});
  for (const auto& hidden : {secret, odd}) {
    EXPECT_EQ(server->tool("get_note", {{"id", hidden.id}}).text, "Object not found.");
  }
  const json::Value read = server->tool_json("get_note", {{"id", open.id}});
  EXPECT_EQ(read.find("object")->find("props")->as_string(), R"({"status":"x"})");
  // Both relations exist in the database. Listing either would give away the id of a hidden note.
  EXPECT_EQ(json::write(*read.find("relations")), "[]");

  // Deleted, the protected note stays out of the changes too.
  workspace.conn().execute("DELETE FROM objects WHERE id = ?1", {secret.id});
  const json::Value changes = server->tool_json("list_changes", {{"after", 0}, {"limit", 100}});
  std::vector<std::string> changed;
  for (const json::Value& event : changes.find("events")->as_array()) {
    changed.push_back(event.find("object_id")->as_string());
    // Props may be null in an event; where they are present, the internal key must have been
    // removed.
    EXPECT_EQ(event.find("props")->is_null() || !event.find("props")->find("_mark"), true);
  }
  // The list is not reduced to distinct ids, so this also fixes the number: one event for the open
  // note and none for the hidden ones, the deletion included.
  EXPECT_EQ(changed, std::vector<std::string>{open.id});
}

TEST(McpServerReading, GetNoteAnswersTheSnapshotVersionAndRelations) {
  TestWorkspace workspace;
  const objects::Object project = workspace.add("project", "Home");
  const objects::Object note = workspace.add("note", "Shopping", R"({"b":1,"a":2})", project.id, "- milk");
  auto server = workspace.start_initialized(Mode::ProposeOnly);
  const json::Value read = server->tool_json("get_note", {{"id", note.id}});

  auto version = mcp::object_snapshot_version(workspace.conn(), note.id);
  ASSERT_TRUE(version && *version);
  // The version is worked out here by the cleanup code's own function, so what get_note hands out
  // can be sent back in a cleanup proposal.
  EXPECT_EQ(read.find("version")->as_string(), **version);
  EXPECT_EQ(json::write(*read.find("object")), objects::serialize_object(workspace.get(note.id)));
  // No relation is added by hand: the project id given when the note was created must show up as
  // an "in" relation.
  EXPECT_EQ(json::write(*read.find("relations")),
            json::write(json::Value(json::Array{objects::relation_to_json({note.id, project.id, "in"})})));
}

TEST(McpServerReading, PagesCountOnlyReadableRecords) {
  TestWorkspace workspace;
  for (int i = 1; i <= 6; ++i) {
    const objects::Object readable = workspace.add("task", "Task " + std::to_string(i));
    const objects::Object hidden = workspace.add("task", "Hidden " + std::to_string(i), R"({"_protected":1})");
    for (const auto& object : {readable, hidden}) {
      // Task 1 gets 999 and Task 6 gets 994, so newest first follows the numbers. Each hidden task
      // shares the time of its readable twin and sits right beside it in the order.
      workspace.conn().execute("UPDATE objects SET updated_at = ?2 WHERE id = ?1",
                               {object.id, std::int64_t{1000 - i}});
    }
  }
  workspace.add("note", "Not a task");
  auto server = workspace.start_initialized(Mode::ProposeOnly);
  // The offset skips Task 1 and Task 2. If hidden rows counted, it would skip Task 1 and Hidden 1
  // and the page would start at Task 2.
  EXPECT_EQ(titles(server->tool_json("list_notes", {{"type", "task"}, {"limit", 2}, {"offset", 2}})),
            (std::vector<std::string>{"Task 3", "Task 4"}));
  // The limit is far above the twelve stored tasks, so the six come from filtering and not from a
  // cut-off page.
  EXPECT_EQ(titles(server->tool_json("search_notes", {{"query", "task"}, {"type", "task"}, {"limit", 50}})).size(), 6u);
  // One above the range; the value is refused with an error and not lowered to 100.
  const ToolAnswer bad = server->tool("list_notes", {{"limit", 101}});
  EXPECT_TRUE(bad.is_error);
  EXPECT_EQ(bad.text, "Argument `limit` must be an integer from 1 to 100.");
}

TEST(McpServerReading, ChangesFollowTheCursor) {
  TestWorkspace workspace;
  workspace.add("note", "One");
  workspace.add("note", "Hidden", R"({"_protected":true})");
  workspace.add("note", "Two");
  workspace.add("note", "Three");
  auto server = workspace.start_initialized(Mode::ProposeOnly);
  const json::Value first = server->tool_json("list_changes", {{"after", 0}, {"limit", 2}});
  // The hidden note's change lies between these two and must not use up a place of the limit.
  EXPECT_EQ(titles(first, "events"), (std::vector<std::string>{"One", "Two"}));
  // Going on from the first page's cursor neither repeats "Two" nor skips "Three".
  const json::Value rest = server->tool_json("list_changes", {{"after", first.find("cursor")->as_int()}});
  EXPECT_EQ(titles(rest, "events"), std::vector<std::string>{"Three"});
  // Without a starting point the newest changes are answered, still with the older one first.
  const json::Value latest = server->tool_json("list_changes", {{"limit", 2}});
  EXPECT_EQ(titles(latest, "events"), (std::vector<std::string>{"Two", "Three"}));
  // Both readings end at the last change, so a client may begin with the latest ones and follow
  // the cursor from there.
  EXPECT_EQ(latest.find("cursor")->as_int(), rest.find("cursor")->as_int());
  EXPECT_EQ(json::write(*server->tool_json("list_changes", {{"after", rest.find("cursor")->as_int()}}).find("events")),
            "[]");
}

// The snapshot version written out from the nine values it covers: "N" for
// an absent one, else "S", the byte length, ":" and the text, all hashed.
std::string version_of(const std::vector<std::optional<std::string>>& values) {
  std::string pieces;
  for (const auto& value : values) {
    // The length keeps neighbouring values apart: "a", "bc" gives S1:aS2:bc, while "ab", "c" gives
    // S2:abS1:c. An absent value is N and an empty one S0:, so these two differ as well.
    pieces += value ? "S" + std::to_string(value->size()) + ":" + *value : "N";
  }
  return common::sha256_hex(pieces);
}

// Rows as another SQLite client or an older version may leave them. Each tool
// answers, with the rows it can read, in UTF-8 JSON (the test's reader takes
// nothing else); a change that cannot be read is passed over alone.
TEST(McpServerReading, OddRowsAreReadAndEveryAnswerIsUtf8) {
  TestWorkspace workspace;
  const objects::Object real = workspace.add("note", "Real plan", "{}", std::nullopt, "r");
  const objects::Object blob = workspace.add("note", "Blob plan", "{}", std::nullopt, "b");
  const objects::Object bytes = workspace.add("note", "Bytes plan", "{}", std::nullopt, "t");
  auto run = [&](std::string_view sql, const std::string& id) {
    // ASSERT_TRUE leaves only the lambda, so a failed statement is recorded but the test runs on.
    auto done = workspace.conn().execute(sql, {id});
    ASSERT_TRUE(done) << sql << ": " << done.error().to_string();
  };
  run("UPDATE objects SET updated_at = 0.25 WHERE id = ?1", real.id);
  // The content becomes a blob with a byte that is not valid UTF-8. The title below gets such a
  // byte too, but the cast keeps it stored as text.
  run("UPDATE objects SET content = X'7B2274223AFF7D' WHERE id = ?1", blob.id);
  run("UPDATE objects SET title = CAST(X'706C616E20FF' AS TEXT) WHERE id = ?1", bytes.id);
  // A change whose time is a real, and one whose time reads as no number.
  run("UPDATE integration_events SET occurred_at = 1.5 WHERE object_id = ?1", blob.id);
  // Matches every event of the note recorded so far, so none with a readable time is left to bring
  // the note into the changes.
  run("UPDATE integration_events SET occurred_at = 'later' WHERE object_id = ?1", bytes.id);
  auto server = workspace.start_initialized(Mode::ProposeOnly);

  auto ids = [](const json::Value& answer, std::string_view list, std::string_view key) {
    std::vector<std::string> out;
    for (const json::Value& item : answer.find(list)->as_array()) out.push_back(item.find(key)->as_string());
    // Sorted and without repeats, because a note may have several events and the order is not what
    // is tested here.
    std::ranges::sort(out);
    out.erase(std::ranges::unique(out).begin(), out.end());
    return out;
  };
  std::vector<std::string> all{real.id, blob.id, bytes.id};
  std::ranges::sort(all);
  // One odd column must not cost a row its place in the list, nor end the list early.
  EXPECT_EQ(ids(server->tool_json("list_notes"), "notes", "id"), all);
  EXPECT_EQ(ids(server->tool_json("search_notes", {{"query", "plan"}}), "notes", "id"), all);
  const json::Value changes = server->tool_json("list_changes", {{"after", 0}, {"limit", 100}});
  // The changes of the note whose times read as no number are passed over.
  std::vector<std::string> changed{real.id, blob.id};
  std::ranges::sort(changed);
  EXPECT_EQ(ids(changes, "events", "object_id"), changed);
  for (const json::Value& event : changes.find("events")->as_array()) {
    if (event.find("object_id")->as_string() == blob.id) {
      // The stored 1.5 is answered as the whole number 1.
      EXPECT_EQ(event.find("occurred_at")->as_int(), 1);
    }
  }

  // U+FFFD in UTF-8, the character that stands in for each invalid byte in the answers.
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const objects::Object& object;
    std::string title, content;
  } reads[] = {
      {real, "Real plan", "r"},
      {blob, "Blob plan", "{\"t\":" + replacement + "}"},
      {bytes, "plan " + replacement, "t"},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.title);
    // 0.25 for the real; SQLite writes the other (whole) times the same way.
    auto updated_at = workspace.conn().query_row(
        "SELECT CAST(updated_at AS TEXT) FROM objects WHERE id = ?1", {read.object.id},
        [](const sqlite::Row& row) { return row.get_text(0); });
    // The time is taken as SQLite's own text, since the expected hash needs exactly the characters
    // the server hashed.
    ASSERT_TRUE(updated_at);
    const json::Value note = server->tool_json("get_note", {{"id", read.object.id}});
    ASSERT_TRUE(note.is_object());
    EXPECT_EQ(note.find("object")->find("title")->as_string(), read.title);
    EXPECT_EQ(note.find("object")->find("content")->as_string(), read.content);
    // The hash covers the repaired title and content as the reader sees them, not the stored
    // bytes. Of the last three values two are absent and one is empty, so they add NNS0: to the
    // hashed text.
    EXPECT_EQ(note.find("version")->as_string(),
              version_of({read.object.id, "note", read.title, read.content, "{}", *updated_at, std::nullopt,
                          std::nullopt, ""}));
  }
}

}  // namespace
}  // namespace corvane::mcp_server::testing
