// The cleanup scopes: membership, storing, and the two commands with the
// confirmation dialog.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/dialogs.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_scopes.h"
#include "mcp/cleanup_tables.h"
#include "objects/lifecycle.h"

namespace corvane::mcp {
namespace {

// Notes, trashed projects and unknown ids share this one answer. An archived project does not get
// it and can be allowed.
constexpr std::string_view kInvalid = "error: only the workspace or an active project can be a cleanup scope";
constexpr std::string_view kScopeTitle = "Allow AI cleanup in this scope?";

// Commands run through the handle, which shares the state and the scripted dialogs with the test.
// A test queues the dialog's answers before a command and reads what was shown afterwards, while
// SQL helpers work on the same in-memory database.
class CleanupScopesTest : public ::testing::Test {
 protected:
  CleanupScopesTest() {
    handle = corvane::testing::make_handle(dir.path().string());
    auto conn = db::open_database(":memory:");
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    handle->manage(state);
    handle->manage<app::Dialogs>(dialogs);
  }

  std::string call(const std::string& command, const std::string& payload = "{}") {
    return corvane::testing::call(*handle, command, payload);
  }
  std::string set_scope(std::string_view id, bool enabled) {
    return call("mcp_cleanup_set_scope", fmt::format(R"({{"scopeId":{},"enabled":{}}})", json::quote(id), enabled));
  }
  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }
  // The tables are created first because tests insert scope rows with plain SQL before any command
  // has run. A failed ASSERT here leaves only this helper, not the calling test.
  void object(std::string_view id, std::string_view type, std::string_view title = "T") {
    ASSERT_TRUE(ensure_cleanup_tables(**state->db.lock()));
    auto r = (*state->db.lock())
                 ->execute("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, '{}', '{}', 1, 1)",
                           {id, type, title});
    ASSERT_TRUE(r) << r.error().to_string();
  }
  void in(std::string_view from, std::string_view to) {
    exec(fmt::format("INSERT INTO relations (from_id, to_id, kind) VALUES ('{}', '{}', 'in')", from, to));
  }
  // The lock is held in conn until the function returns, so the connection stays valid for the
  // whole walk.
  bool inside(std::string_view object_id, std::string_view scope_id) {
    auto conn = state->db.lock();
    auto r = in_cleanup_scope(**conn, object_id, scope_id);
    EXPECT_TRUE(r) << r.error().to_string();
    return r && *r;
  }
  // The message of the dialog shown last.
  std::string last_message() const {
    const auto shown = dialogs->shown();
    return shown.as_array().empty() ? "<none>" : shown.as_array().back().find("message")->as_string();
  }
  std::size_t shown_count() const { return dialogs->shown().as_array().size(); }

  // Declared before the handle that was made with its path, so the directory outlives the handle
  // when the members are destroyed in reverse order.
  db::testing::TempDir dir;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  // Initialised before the constructor body runs, which hands this same object to the handle.
  std::shared_ptr<app::ScriptedDialogs> dialogs = std::make_shared<app::ScriptedDialogs>();
};

TEST_F(CleanupScopesTest, MembershipWalksAtMost64Parents) {
  object("proj", "project");
  exec("INSERT INTO mcp_cleanup_scopes VALUES ('proj', 1)");
  // deep0 in deep1 in … deep64 in proj: deepN needs 65 - N lookups.
  constexpr int kChain = 65;
  // The last pass, level 64, links deep64 to proj instead of to a deep65. The deep ids have
  // relations but no rows in objects, so membership depends on relations alone.
  for (int level = 0; level < kChain; ++level) {
    in(fmt::format("deep{}", level), level + 1 == kChain ? "proj" : fmt::format("deep{}", level + 1));
  }
  // 65 - 1 = 64 lookups is the last depth that still reaches the project; one more level and the
  // answer is no, not an error.
  EXPECT_TRUE(inside("deep1", "proj")) << "64 lookups";
  EXPECT_FALSE(inside("deep0", "proj")) << "65 lookups";
  EXPECT_TRUE(inside("deep63", "proj"));
  EXPECT_FALSE(inside("proj", "proj")) << "a project is not in its own scope";

  // A cycle that never passes the project ends after the limit.
  in("loop-a", "loop-b");
  in("loop-b", "loop-a");
  EXPECT_FALSE(inside("loop-a", "proj"));
  EXPECT_FALSE(inside("deep1", "other")) << "a scope without a row";

  // Without its row the workspace is a scope like any other that was not allowed. Once the row
  // exists it covers everything with no walk, even an id that no object has.
  EXPECT_FALSE(inside("loop-a", "workspace"));
  exec("INSERT INTO mcp_cleanup_scopes VALUES ('workspace', 1)");
  for (std::string_view id : {"loop-a", "proj", "no-such-object"}) {
    EXPECT_TRUE(inside(id, "workspace")) << id;
  }
}

TEST_F(CleanupScopesTest, ScopesListAscendingAndCreateTheTables) {
  // No helper has created the tables in this test, so the command itself must do it before it can
  // answer with an empty list.
  EXPECT_EQ(call("mcp_cleanup_scopes"), "[]");
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'mcp_cleanup_scopes'"), "1");
  // The rows go in with enabled_at rising from workspace to the 0a1b id. The expected order is the
  // reverse, so neither insertion order nor time can produce it; only the ids do.
  exec("INSERT INTO mcp_cleanup_scopes VALUES ('workspace', 1), ('f0e1d2c3-0000-4000-8000-000000000001', 2), "
       "('0a1b2c3d-0000-4000-8000-000000000002', 3)");
  EXPECT_EQ(call("mcp_cleanup_scopes"),
            R"(["0a1b2c3d-0000-4000-8000-000000000002","f0e1d2c3-0000-4000-8000-000000000001","workspace"])");
}

TEST_F(CleanupScopesTest, SetScopeAsksOnlyToWiden) {
  object("proj", "project", "Garden");
  object("archived", "project");
  exec("UPDATE objects SET archived_at = 2 WHERE id = 'archived'");
  object("trashed", "project");
  exec("UPDATE objects SET trashed_at = 2 WHERE id = 'trashed'");
  object("note", "note");

  // The cases run in order on one database, and each scopes value builds on the rows before it. A
  // dialog is expected only where a valid scope has no row yet: the first Allow for proj asks, the
  // next one does not. Forbidding never asks, and for a valid project without a row it succeeds
  // with nothing to remove.
  const struct {
    std::string id;
    bool enabled;
    std::optional<std::string> reply;  // the dialog's answer; none when no dialog may show
    std::string answer;
    std::string scopes;  // mcp_cleanup_scopes afterwards
  } cases[] = {
      {"proj", true, "Cancel", "error: Cancelled.", "[]"},
      {"proj", false, {}, "null", "[]"},
      {"proj", true, "Allow", "null", R"(["proj"])"},
      {"proj", true, {}, "null", R"(["proj"])"},
      {"workspace", true, "Allow", "null", R"(["proj","workspace"])"},
      {"archived", true, "Allow", "null", R"(["archived","proj","workspace"])"},
      {"note", true, {}, std::string(kInvalid), R"(["archived","proj","workspace"])"},
      {"trashed", true, {}, std::string(kInvalid), R"(["archived","proj","workspace"])"},
      {"trashed", false, {}, std::string(kInvalid), R"(["archived","proj","workspace"])"},
      {"nothing", false, {}, std::string(kInvalid), R"(["archived","proj","workspace"])"},
      {"workspace", false, {}, "null", R"(["archived","proj"])"},
  };
  for (const auto& c : cases) {
    const std::size_t before = shown_count();
    // Exactly one answer is queued when a dialog is due, so the two counts at the end of the loop
    // catch both mistakes: an unexpected dialog raises the shown count, and a missing one leaves
    // its answer in the queue.
    if (c.reply) {
      ASSERT_TRUE(dialogs->queue({json::Value(*c.reply)}));
    }
    const std::string label = fmt::format("{} {}", c.id, c.enabled);
    EXPECT_EQ(set_scope(c.id, c.enabled), c.answer) << label;
    EXPECT_EQ(call("mcp_cleanup_scopes"), c.scopes) << label;
    EXPECT_EQ(shown_count() - before, c.reply ? 1U : 0U) << label;
    EXPECT_EQ(dialogs->queued(), 0U) << label;
  }
  // The first dialog is the cancelled one for proj, whose title Garden stands in the message.
  EXPECT_EQ(json::write(dialogs->shown().as_array().front()),
            R"({"kind":"message","title":"Allow AI cleanup in this scope?","message":"Allow connected AI )"
            R"(assistants to ask to move notes to the Trash in Garden? You approve each request before anything )"
            R"(moves.","confirmLabel":"Allow","cancelLabel":"Cancel","icon":"information"})");
  // Index 2 is the workspace dialog, after the cancelled and the accepted one for proj. The
  // workspace has no title, so the message uses fixed words instead.
  EXPECT_NE(dialogs->shown().as_array().at(2).find("message")->as_string().find(" in the whole workspace? "),
            std::string::npos);
}

TEST_F(CleanupScopesTest, AllowingAgainKeepsTheFirstInstant) {
  object("proj", "project");
  // The scope is already stored with the instant 7. Allowing it again must neither ask nor
  // overwrite that value, which no answer is queued for.
  exec("INSERT INTO mcp_cleanup_scopes VALUES ('proj', 7)");
  EXPECT_EQ(set_scope("proj", true), "null");
  EXPECT_EQ(scalar("SELECT enabled_at FROM mcp_cleanup_scopes"), "7");
  EXPECT_EQ(shown_count(), 0U);
}

TEST_F(CleanupScopesTest, AnAllowedProjectCanBeForbiddenAfterItLeft) {
  object("proj", "project");
  object("gone", "project");
  in("child", "proj");
  // One answer for each of the two commands below, used in order.
  ASSERT_TRUE(dialogs->queue({json::Value("Allow"), json::Value("Allow")}));
  ASSERT_EQ(set_scope("proj", true), "null");
  ASSERT_EQ(set_scope("gone", true), "null");
  ASSERT_TRUE(objects::trash_object(**state->db.lock(), "proj"));
  // The object is removed directly with SQL, so its scope row stays behind without a project.
  exec("DELETE FROM objects WHERE id = 'gone'");
  EXPECT_TRUE(inside("child", "proj")) << "the grant outlives the Trash until it is withdrawn";

  EXPECT_EQ(set_scope("proj", true), kInvalid) << "a trashed project is not allowed anew";
  // A stored row is enough to withdraw a scope, whatever became of its project. If the project
  // were checked first, a grant for a trashed or deleted project could not be taken back.
  EXPECT_EQ(set_scope("proj", false), "null");
  EXPECT_EQ(set_scope("gone", false), "null");
  EXPECT_EQ(call("mcp_cleanup_scopes"), "[]");
  EXPECT_FALSE(inside("child", "proj"));
  EXPECT_EQ(set_scope("proj", false), kInvalid) << "without a row the check applies again";
}

TEST_F(CleanupScopesTest, StoringANewScopeNeedsTheConfirmation) {
  object("proj", "project");
  // The functions below take the connection directly, under one lock held for the whole test, and
  // no command runs meanwhile.
  auto conn = state->db.lock();
  // The last two arguments are enabled and confirmed. The storing step refuses by itself when a
  // new scope is not confirmed, and its message has no "error: " prefix, unlike a command's
  // answer.
  EXPECT_EQ(store_cleanup_scope(**conn, "proj", true, false),
            std::unexpected(std::string("Confirmation required to allow AI cleanup in a new scope.")));
  EXPECT_TRUE(store_cleanup_scope(**conn, "proj", true, true));
  EXPECT_EQ(load_cleanup_scopes(**conn), std::vector<std::string>{"proj"});
}

TEST_F(CleanupScopesTest, TheDialogLabelIsCleaned) {
  // Two spaces and 78 letters make 80 characters. The label keeps the letters among them, without
  // the spaces, and the five characters after them are cut.
  const std::string long_title = "  " + std::string(78, 'a') + "bcdef";
  // A title made of control characters and blanks counts as empty. Line and paragraph separators
  // (U+2028, U+2029) and the direction marks U+061C and U+202E are removed, since they could break
  // or reorder the text of the dialog. An escape takes exactly four hex digits, so the D and E
  // after them are plain letters.
  const struct {
    std::string title;
    std::string label;
  } cases[] = {
      {"\x01\x1F \t", "(unnamed)"},
      {"", "(unnamed)"},
      {long_title, std::string(78, 'a')},
      {"A\u2028B\u2029C\u061CD\u202EE\n", "ABCDE"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = fmt::format("p{}", n++);
    object(id, "project", c.title);
    // A null answer counts as a cancel, just like the Cancel button.
    ASSERT_TRUE(dialogs->queue({json::Value(nullptr)}));
    EXPECT_EQ(set_scope(id, true), "error: Cancelled.");
    EXPECT_EQ(last_message(),
              fmt::format("Allow connected AI assistants to ask to move notes to the Trash in {}? You approve each "
                          "request before anything moves.",
                          c.label))
        << c.title;
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_scopes"), "0") << "cancel writes nothing";
  EXPECT_EQ(json::write(dialogs->shown().as_array().front().find("title")->as_string()),
            json::quote(kScopeTitle));
}

TEST_F(CleanupScopesTest, ArgumentsAreCheckedBeforeAnything) {
  // The missing key is reported although the scope is valid, so the arguments are read before any
  // dialog.
  EXPECT_EQ(call("mcp_cleanup_set_scope", R"({"scopeId":"workspace"})"),
            "error: invalid args `enabled` for command `mcp_cleanup_set_scope`: command mcp_cleanup_set_scope "
            "missing required key enabled");
  EXPECT_EQ(call("mcp_cleanup_set_scope", R"({"scopeId":1,"enabled":true})"),
            "error: invalid args `scopeId` for command `mcp_cleanup_set_scope`: invalid type: integer `1`, "
            "expected a string");
  EXPECT_EQ(shown_count(), 0U);
}

}  // namespace
}  // namespace corvane::mcp
