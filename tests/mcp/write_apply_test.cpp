// Applying MCP writes on a workspace file, inside a transaction and savepoint
// as the queue pass runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/uuid.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/settings.h"
#include "mcp/write_apply.h"
#include "objects/edit.h"
#include "objects/store.h"

namespace corvane::mcp {
namespace {

using db::testing::exec;
using db::testing::scalar;
using ::testing::HasSubstr;

// Sends create, update and undo requests to a real database file and checks what each one leaves
// behind: the object, its history and undo rows, the returned event and JSON, or the exact error
// text. A test makes its objects directly through the store, builds a request from the snapshot it
// got back, passes it to apply or error_of, and reads the object again with get. A snapshot
// carries the updated_at that the version check compares, so it goes stale once a write to that
// object succeeds and must then be fetched anew. A refused request leaves the object as it was, so
// the same snapshot can serve the next attempt.
constexpr std::string_view kTaskSchema =
    R"({"fields":{"status":{"type":"select","options":["todo","in-progress",7,"review","done"]}}})";

class McpApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = db::open_database(dir_.file("corvane.db"));
    ASSERT_TRUE(conn) << conn.error().to_string();
    conn_ = std::move(*conn);
    // The schema is pasted into a single-quoted SQL literal, so it must not contain a single quote
    // itself.
    exec(*conn_, "UPDATE types SET schema = '" + std::string(kTaskSchema) + "' WHERE name = 'task'");
  }

  // One request as the queue pass applies it: IMMEDIATE transaction, savepoint
  // "mcp_write" rolled back when the apply fails, commit.
  std::expected<AppliedWrite, std::string> apply(Request request) {
    auto tx = sqlite::Transaction::begin(*conn_, sqlite::Transaction::Mode::Immediate);
    EXPECT_TRUE(tx);
    // The inner braces end the savepoint before the commit. On success it is released and its
    // writes join the transaction; on failure release is skipped, so the rollback happens as sp
    // goes out of scope and the commit that follows keeps nothing of the failed apply.
    std::expected<AppliedWrite, std::string> result;
    {
      auto sp = sqlite::Savepoint::begin(*conn_, "mcp_write");
      EXPECT_TRUE(sp);
      result = apply_mcp_write(*conn_, std::move(request));
      if (result) {
        EXPECT_TRUE(sp->release());
      }
    }
    EXPECT_TRUE(tx->commit());
    return result;
  }

  // A request that unexpectedly succeeds comes back as "applied: " plus its response, which
  // matches no expected error, so the failed comparison shows what was written.
  std::string error_of(Request request) {
    auto r = apply(std::move(request));
    return r ? "applied: " + r->response_json() : r.error();
  }

  // Goes past the MCP rules on purpose, which lets tests store props that a request could not set,
  // such as "_protected", or props that are not an object, such as "[1]". A failed create is
  // reported and yields an empty Object instead of ending the test.
  objects::Object make(std::string_view type, std::string_view props = "{}", std::string_view title = "Old",
                       std::string_view content = "old body") {
    auto o = objects::create_object(*conn_, type, title, content, props, std::nullopt);
    EXPECT_TRUE(o) << o.error().to_string();
    return o ? *o : objects::Object{};
  }

  // The result has two layers: the outer one fails on a database error, the inner one is empty
  // when no such object exists. Both are checked before the double dereference.
  objects::Object get(const std::string& id) {
    auto o = objects::get_object(*conn_, id);
    EXPECT_TRUE(o && *o) << id;
    return o && *o ? **o : objects::Object{};
  }

  std::string count(std::string_view table) { return scalar(*conn_, "SELECT count(*) FROM " + std::string(table)); }

  // The content is a JSON string with its own quotes, because a create refuses content that is not
  // JSON text. With no id given, the apply generates one.
  static CreateRequest create_request(std::string type, PropsMap props = {}) {
    return CreateRequest{std::nullopt, std::move(type), "New", "\"body\"", std::move(props), std::nullopt};
  }

  // Takes the version from the snapshot passed in, so that snapshot must be current unless a
  // conflict is wanted. Props default to empty, which removes the object's unprotected props,
  // since an update replaces them as a whole.
  UpdateRequest update_of(const objects::Object& o, PropsMap props = {}, std::string title = "New") {
    return UpdateRequest{o.id, o.updated_at, std::move(title), o.content, std::move(props)};
  }

  // Members are destroyed in reverse order, so the connection closes before the directory object
  // holding its file goes away. Keep dir_ declared first.
  db::testing::TempDir dir_;
  std::unique_ptr<sqlite::Connection> conn_;
};

PropsMap status_props(json::Value status) { return PropsMap{{"status", std::move(status)}}; }

TEST_F(McpApplyTest, TheSwitchOffRefusesEveryKindAndWritesNothing) {
  const auto note = make("note");
  ASSERT_TRUE(write_mcp_setting(*conn_, kAllowEditsKey, false, true));
  const std::string objects_before = count("objects");
  // The loop variable is a copy because elements of an initializer list are const and could not be
  // moved from. The undo names an entry that need not exist: the switch is expected to be reported
  // first.
  for (Request r : {Request(update_of(note)), Request(create_request("note")),
                    Request(UndoRequest{note.id, 1, note.updated_at})}) {
    EXPECT_EQ(error_of(std::move(r)), "Edits through MCP are turned off in Corvane.");
  }
  EXPECT_EQ(count("objects"), objects_before);
  EXPECT_EQ(get(note.id), note);
  EXPECT_EQ(count("mcp_write_undo"), "0");
}

TEST_F(McpApplyTest, UpdateThenUndoThenUndoAgain) {
  auto note = make("note", R"({"color":"red","status":"x"})");
  UpdateRequest stale = update_of(note, PropsMap{{"color", json::Value("blue")}}, "  Fresh title \u00a0");
  stale.expected_updated_at -= 1;
  EXPECT_EQ(error_of(stale), "Conflict: the object changed after the proposal was prepared.");
  UpdateRequest blank = update_of(note, {}, " \t ");
  EXPECT_EQ(error_of(blank), "Title cannot be empty.");

  // The two refused requests above did not touch the note, so its first snapshot still has the
  // right version here.
  UpdateRequest update = update_of(note, PropsMap{{"color", json::Value("blue")}}, "  Fresh title \u00a0");
  update.content = "new body";
  auto applied = apply(update);
  ASSERT_TRUE(applied) << applied.error();
  const auto updated = get(note.id);
  EXPECT_EQ(updated.title, "Fresh title");
  EXPECT_EQ(updated.content, "new body");
  // Props are replaced as a whole: "status" is gone (and not checked, the note has no status field).
  EXPECT_EQ(updated.props, R"({"color":"blue"})");
  ASSERT_TRUE(applied->history_id);
  EXPECT_EQ(applied->response_json(), "{\"historyId\":" + std::to_string(*applied->history_id) + ",\"id\":\"" +
                                          note.id + "\"}");
  // The event carries the props from before the write: the note's first props here, the updated
  // ones for the undo further down, and none for a create.
  EXPECT_EQ(applied->event, (WriteEvent{note.id, "note", "object.updated", note.props}));
  // The undo row records the updated_at that the update gave the object. An undo without a version
  // of its own is compared with this value, which is why the first undo below needs no
  // expectedUpdatedAt.
  EXPECT_EQ(scalar(*conn_, "SELECT writer || ' ' || (SELECT updated_at FROM mcp_write_undo WHERE history_id = "
                           "history.id) FROM history WHERE id = " +
                               std::to_string(*applied->history_id)),
            "mcp " + std::to_string(updated.updated_at));

  const UndoRequest undo{note.id, *applied->history_id, std::nullopt};
  auto undone = apply(undo);
  ASSERT_TRUE(undone) << undone.error();
  const auto restored = get(note.id);
  EXPECT_EQ(restored.title, "Old");
  EXPECT_EQ(restored.content, "old body");
  EXPECT_EQ(restored.props, R"({"color":"red","status":"x"})");
  EXPECT_EQ(undone->response_json(), "{\"historyId\":null,\"id\":\"" + note.id + "\"}");
  EXPECT_EQ(undone->event, (WriteEvent{note.id, "note", "object.updated", updated.props}));

  // The undo data stays, but the object has moved on.
  EXPECT_EQ(error_of(undo), "Conflict: the object changed after the MCP update.");
  // Naming the update's version explicitly fails as well, because the first undo has already given
  // the note a newer one.
  EXPECT_EQ(error_of(UndoRequest{note.id, *applied->history_id, updated.updated_at}),
            "Conflict: the object changed after the MCP update.");
  // The undo's own entry, an editor's entry and another object's entry do not qualify.
  const std::string undo_entry =
      scalar(*conn_, "SELECT max(id) FROM history WHERE object_id = '" + note.id + "' AND writer = 'mcp'");
  // The version passed is the current one, here and in the next two refusals, so only the choice
  // of entry can be the reason for the error.
  EXPECT_EQ(error_of(UndoRequest{note.id, std::stoll(undo_entry), restored.updated_at}), "History entry not found.");
  objects::ObjectEdit editor;
  editor.title = "Typed";
  editor.writer = std::string(objects::kEditorWriter);
  ASSERT_TRUE(objects::update_object(*conn_, note.id, editor));
  const auto typed = get(note.id);
  const std::string editor_entry =
      scalar(*conn_, "SELECT max(id) FROM history WHERE object_id = '" + note.id + "' AND writer = 'editor'");
  EXPECT_EQ(error_of(UndoRequest{note.id, std::stoll(editor_entry), typed.updated_at}), "History entry not found.");
  const auto other = make("note");
  EXPECT_EQ(error_of(UndoRequest{other.id, *applied->history_id, other.updated_at}), "History entry not found.");
  EXPECT_EQ(get(note.id), typed);
}

TEST_F(McpApplyTest, AnEntryWithoutUndoDataNeedsTheCallersVersion) {
  const auto note = make("note");
  auto applied = apply(update_of(note, {}, "Changed"));
  ASSERT_TRUE(applied) << applied.error();
  // The first change of the note left its state before as a baseline entry without a writer.
  const std::string baseline = scalar(*conn_, "SELECT id FROM history WHERE object_id = '" + note.id +
                                                  "' AND writer IS NULL AND source = 'baseline'");
  // Stops the test here if the entry is missing, since std::stoll below would throw on the
  // placeholder text.
  ASSERT_NE(baseline, "<no row>");
  const auto changed = get(note.id);

  EXPECT_EQ(error_of(UndoRequest{note.id, std::stoll(baseline), std::nullopt}),
            "expectedUpdatedAt is required to undo this history entry.");
  EXPECT_EQ(error_of(UndoRequest{note.id, std::stoll(baseline), changed.updated_at - 1}),
            "Conflict: the object changed after the MCP update.");
  EXPECT_EQ(get(note.id), changed);

  // The baseline entry has no undo row to supply a version, so the caller's is the only guard
  // against overwriting a later change. The two refusals above left the note alone, so
  // changed.updated_at still matches.
  auto undone = apply(UndoRequest{note.id, std::stoll(baseline), changed.updated_at});
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(get(note.id).title, "Old");
  EXPECT_EQ(scalar(*conn_, "SELECT source || ' ' || writer FROM history WHERE object_id = '" + note.id +
                               "' ORDER BY id DESC LIMIT 1"),
            "restore mcp");
}

TEST_F(McpApplyTest, StatusIsCheckedAgainstTheTypesOptions) {
  struct Case {
    json::Value status;
    std::string outcome;  // the stored props, or the failure
  };
  const Case cases[] = {
      {json::Value("In Review"), R"({"status":"review"})"},
      {json::Value("TO-DO"), R"({"status":"todo"})"},
      {json::Value(" Done "), R"({"status":"done"})"},
      {json::Value("in progress"), R"({"status":"in-progress"})"},
      {json::Value("later"), "Invalid status \"later\" for task. Allowed statuses: todo, in-progress, review, done."},
      {json::Value(nullptr), "{}"},
      {json::Value("  "), "{}"},
      {json::Value(3), "Status must be text."},
      {json::Value(json::Array{}), "Status must be text."},
  };
  // Each case runs through both a create and an update, which must agree. The update gets a new
  // task without a status every time, so the value always counts as a change and is checked.
  for (const auto& c : cases) {
    auto created = apply(create_request("task", status_props(c.status)));
    EXPECT_EQ(created ? get(created->id).props : created.error(), c.outcome) << json::write(c.status);
    const auto task = make("task");
    auto updated = apply(update_of(task, status_props(c.status)));
    EXPECT_EQ(updated ? get(task.id).props : updated.error(), c.outcome) << json::write(c.status);
  }
  EXPECT_EQ(error_of(create_request("note", status_props(json::Value("todo")))),
            "Type \"note\" has no status field.");

  // A status that does not change is not checked, even when it is no longer an option.
  const auto stale = make("task", R"({"status":"archaic"})");
  auto kept = apply(update_of(stale, PropsMap{{"status", json::Value("archaic")}, {"x", json::Value(1)}}));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(get(stale.id).props, R"({"status":"archaic","x":1})");

  // Without options the trimmed text is stored as it is.
  exec(*conn_, R"(INSERT OR REPLACE INTO types (name, schema) VALUES ('ticket', '{"fields":{"status":{}}}'))");
  const auto ticket = make("ticket");
  auto free_text = apply(update_of(ticket, status_props(json::Value("  Waiting On Vendor "))));
  ASSERT_TRUE(free_text) << free_text.error();
  EXPECT_EQ(get(ticket.id).props, R"({"status":"Waiting On Vendor"})");
}

TEST_F(McpApplyTest, ProtectedPropertiesAndItems) {
  const auto note = make("note", R"({"openingCash":5,"_protected":false,"_x":{"k":1},"keep":1,"gone":2})");
  // An update passes over protected names without an error: "_y" and "baseCurrency" are not added,
  // while "_protected", "_x" and "openingCash" keep their stored values though the request omits
  // them. Of the ordinary props, "keep" goes from 1 to 2 and "gone" disappears. A create that
  // names a protected property is refused instead, as checked next.
  auto applied = apply(update_of(
      note, PropsMap{{"_y", json::Value(3)}, {"baseCurrency", json::Value("X")}, {"keep", json::Value(2)}}));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(get(note.id).props, R"({"_protected":false,"_x":{"k":1},"keep":2,"openingCash":5})");

  EXPECT_EQ(error_of(create_request("note", PropsMap{{"baseCurrency", json::Value("EUR")}})),
            "Protected properties cannot be set through MCP.");
  EXPECT_EQ(error_of(create_request("note", PropsMap{{"_x", json::Value(1)}})),
            "Protected properties cannot be set through MCP.");
  // An empty name has no first character to test for an underscore, and it counts as an ordinary
  // property.
  auto unnamed = apply(create_request("note", PropsMap{{"", json::Value(1)}}));
  ASSERT_TRUE(unnamed) << unnamed.error();
  EXPECT_EQ(get(unnamed->id).props, R"({"":1})");

  // Only a missing or false "_protected" leaves an item open. Any other value locks it, even null
  // or the text "no", and so do props that are not an object. The undo shows that this is decided
  // before the history entry or the missing version is looked at.
  for (const char* props : {R"({"_protected":true})", R"({"_protected":"no"})", R"({"_protected":null})", "[1]"}) {
    const auto item = make("note", props);
    EXPECT_EQ(error_of(update_of(item)), "This item is protected from AI in Corvane.") << props;
    EXPECT_EQ(error_of(UndoRequest{item.id, 1, std::nullopt}), "This item is protected from AI in Corvane.");
  }
}

TEST_F(McpApplyTest, WhichObjectsMayBeChanged) {
  const auto project = make("project");
  EXPECT_EQ(error_of(update_of(project)), "Objects of type \"project\" cannot be changed through MCP.");
  exec(*conn_, "INSERT OR IGNORE INTO types (name) VALUES ('vendor')");
  // Unlike "project", this type is not named in the refusal; the caller gets the same answer as
  // for an id that does not exist.
  EXPECT_EQ(error_of(update_of(make("vendor"))), "Object not found.");
  auto trashed = make("note");
  exec(*conn_, "UPDATE objects SET trashed_at = 1 WHERE id = '" + trashed.id + "'");
  EXPECT_EQ(error_of(update_of(trashed)), "Object not found.");
  EXPECT_EQ(error_of(UndoRequest{"no-such-id", 1, std::nullopt}), "Object not found.");
  EXPECT_EQ(error_of(create_request("project")), "Type \"project\" cannot be created through MCP.");
}

TEST_F(McpApplyTest, CreateRules) {
  auto created = apply(create_request("issue", PropsMap{{"b", json::Value(1)}, {"a", json::Value(2)}}));
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(common::is_canonical_uuid_text(created->id)) << created->id;
  EXPECT_EQ(created->response_json(), "{\"historyId\":null,\"id\":\"" + created->id + "\"}");
  EXPECT_EQ(created->event, (WriteEvent{created->id, "issue", "object.created", std::nullopt}));
  const auto stored = get(created->id);
  EXPECT_EQ(stored.title, "New");
  EXPECT_EQ(stored.content, "\"body\"");
  EXPECT_EQ(stored.props, R"({"a":2,"b":1})");

  CreateRequest blank = create_request("note");
  // U+2003 is an em space, so trimming has to cover Unicode spaces and not just ASCII ones.
  blank.title = "\u2003 ";
  EXPECT_EQ(error_of(blank), "Title cannot be empty.");

  // Content must be JSON text; an update takes any text.
  CreateRequest markdown = create_request("note");
  markdown.content = "# Heading";
  EXPECT_EQ(error_of(markdown), "expected value at line 1 column 1");
  const auto note = make("note");
  UpdateRequest markdown_update = update_of(note);
  markdown_update.content = "# Heading";
  ASSERT_TRUE(apply(markdown_update));
  EXPECT_EQ(get(note.id).content, "# Heading");

  // Identifiers: any UUID form, stored canonical.
  CreateRequest upper = create_request("task");
  upper.id = "0123ABCD-89AB-4DEF-8123-456789ABCDEF";
  auto with_id = apply(upper);
  ASSERT_TRUE(with_id) << with_id.error();
  EXPECT_EQ(with_id->id, "0123abcd-89ab-4def-8123-456789abcdef");
  EXPECT_EQ(get(with_id->id).type, "task");
  // The id was stored in lower case, and the second request is converted the same way before the
  // insert, so the two collide. The duplicate is caught by the table's constraint, whose message
  // reaches the caller.
  EXPECT_THAT(error_of(upper), HasSubstr("UNIQUE constraint failed: objects.id"));
  CreateRequest bad_id = create_request("task");
  bad_id.id = "abc";
  EXPECT_EQ(error_of(bad_id), common::parse_uuid("abc").error());

  // Creating an issue worked at the top of this test, so the type is allowed through MCP; the
  // refusal now comes from its missing row in types. This has to stay after that first create.
  exec(*conn_, "DELETE FROM types WHERE name = 'issue'");
  EXPECT_EQ(error_of(create_request("issue")), "unknown object type: issue");
}

TEST_F(McpApplyTest, CreateUnderAParent) {
  struct Case {
    std::string type;
    std::string props;
    bool trashed;
    bool accepted;
  };
  // A parent must have an accepted type, not be trashed and not be protected. The last row has
  // props that are not an object, which is refused just like a protected project. All causes share
  // one message.
  const Case cases[] = {
      {"project", R"({"_protected":false})", false, true}, {"folder", "{}", false, true},
      {"space", "{}", false, true},                        {"folder", "{}", true, false},
      {"task", "{}", false, false},                        {"project", R"({"_protected":true})", false, false},
      {"project", "[]", false, false},
  };
  for (const auto& c : cases) {
    const auto parent = make(c.type, c.props);
    if (c.trashed) {
      exec(*conn_, "UPDATE objects SET trashed_at = 1 WHERE id = '" + parent.id + "'");
    }
    CreateRequest child = create_request("note");
    child.parent_id = parent.id;
    auto r = apply(child);
    if (c.accepted) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(get(r->id).parent_id, parent.id);
    } else {
      EXPECT_EQ(r ? "applied" : r.error(), "parentId must reference an active project, folder, or space.")
          << c.type << " " << c.props;
    }
  }
  CreateRequest orphan = create_request("note");
  // This is not a UUID either, yet the answer is the parent message and not a parse error.
  orphan.parent_id = "missing";
  EXPECT_EQ(error_of(orphan), "parentId must reference an active project, folder, or space.");
}

TEST_F(McpApplyTest, UndoDataIsKeptUpToTheLimit) {
  // The patch holds the state before the update: size it by the old content.
  const std::size_t overhead =
      json::write(json::Value(json::Object{{"content", json::Value("")}, {"props", json::Value("{}")},
                                           {"title", json::Value("Old")}}))
          .size();
  for (std::size_t extra : {0U, 1U}) {
    const auto note = make("note", "{}", "Old", std::string(kMaxUndoPatchBytes - overhead + extra, 'a'));
    auto applied = apply(UpdateRequest{note.id, note.updated_at, "New", "short", {}});
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(get(note.id).content, "short");
    const std::string undo_rows = scalar(
        *conn_, "SELECT count(*) FROM mcp_write_undo u JOIN history h ON h.id = u.history_id WHERE h.object_id = '" +
                    note.id + "'");
    if (extra == 0) {
      EXPECT_TRUE(applied->history_id);
      EXPECT_EQ(undo_rows, "1");
    } else {
      // Past the limit the update itself still succeeds, as the content check above shows. Only
      // the undo row is left out, and the missing history id tells the caller that there is none.
      EXPECT_FALSE(applied->history_id);
      EXPECT_EQ(undo_rows, "0");
    }
  }
}

}  // namespace
}  // namespace corvane::mcp
