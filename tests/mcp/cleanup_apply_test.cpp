// The apply of a cleanup request through dispatch_command: its validation, the
// check before and after the confirmation, the dialog, the backup, the move
// with its undo row and audit row, and the rotation of the workspace epoch.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/command_harness.h"
#include "app/dialogs.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "extensions/plugin_store.h"
#include "mcp/cleanup_apply.h"
#include "mcp/cleanup_request.h"
#include "mcp/cleanup_tables.h"
#include "mcp/session.h"

namespace corvane::mcp {
namespace {

// Request times are in milliseconds, as now_ms() gives them.
constexpr std::int64_t kMinuteMs = 60'000;
// The wording shared by the check before the dialog and the one after the confirmation.
constexpr const char* kChanged = "changed since the AI looked at it";

// A message dialog that runs `during` while it is open and then confirms.
class ConfirmingDialogs final : public app::Dialogs {
 public:
  // Left empty, the dialog confirms at once. A test sets it to change the workspace between the
  // command's first check and its second.
  std::function<void()> during;

  // The file and folder choosers answer as cancelled right away, so a caller that waits for the
  // callback is not left hanging.
  void save_file(app::SaveDialog, app::DialogDone<app::FileChoice> done) override {
    done(app::FileChoice::cancelled());
  }
  void open_image(app::ImageDialog, app::DialogDone<app::FileChoice> done) override {
    done(app::FileChoice::cancelled());
  }
  // The hook finishes before the confirmation is given, so its edit is already in the database
  // when the command goes on.
  void message(app::MessageDialog, app::DialogDone<bool> done) override {
    if (during) {
      during();
    }
    done(true);
  }
  void open_file(app::OpenFileDialog, app::DialogDone<app::FileChoice> done) override {
    done(app::FileChoice::cancelled());
  }
  void choose_folder(app::FolderDialog, app::DialogDone<app::FileChoice> done) override {
    done(app::FileChoice::cancelled());
  }
};

// Sets up a workspace and a plugin store in memory, an app data folder on disk for the backups,
// and a handle through which the command finds them. A test adds notes, records a request for
// them, possibly edits a note, and then calls apply(). The order matters because a request stores
// the versions the notes have at that moment.
class CleanupApplyTest : public ::testing::Test {
 protected:
  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow.
  CleanupApplyTest() {
    handle = corvane::testing::make_handle(dir.path().string());
    auto conn = db::open_database(":memory:");
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    auto store_conn = extensions::open_memory_plugin_store();
    EXPECT_TRUE(store_conn.has_value());
    store = std::make_shared<app::PluginStore>(std::move(*store_conn));
    handle->manage(state);
    handle->manage(store);
    handle->manage(cleanup);
    // Registered under the interface type, so the command asks for app::Dialogs without knowing it
    // gets the scripted ones.
    handle->manage<app::Dialogs>(dialogs);
    // The cleanup tables must exist before the scope row goes in, and the requests of this fixture
    // name that scope.
    EXPECT_TRUE(ensure_cleanup_tables(**state->db.lock()));
    exec("INSERT INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES ('workspace', 1)");
  }

  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }
  // A failed ASSERT ends only this helper; the calling test runs on with the failure recorded.
  void exec_store(std::string_view sql) {
    auto r = (*store->db.lock())->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().to_string();
  }

  // The values go into the SQL text unescaped, so ids and titles must not contain a single quote.
  // The doubled braces come out as an empty JSON object for the props.
  void note(std::string_view id, std::string_view title) {
    exec(fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                     "VALUES ('{}', 'note', '{}', 'body', '{{}}', 1, 2)",
                     id, title));
  }
  // Moves updated_at from 2 to 3 along with the new content, so a version recorded by an earlier
  // request no longer matches.
  void edit(std::string_view id) {
    exec(fmt::format("UPDATE objects SET content = 'edited', updated_at = 3 WHERE id = '{}'", id));
  }
  // The outer result fails when the query fails and the inner one is empty when there is no such
  // note. Both count as a test failure and give an empty string.
  std::string version(std::string_view id) {
    auto v = object_snapshot_version(**state->db.lock(), id);
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : std::string();
  }
  // A request of the notes `ids` as they are now, with the request titles
  // `titles` (the ids when none are given).
  void request(std::string_view id, const std::vector<std::string>& ids, std::vector<std::string> titles = {},
               std::int64_t expires_at = mcp_cleanup::now_ms() + 15 * kMinuteMs,
               std::string_view status = "pending", std::string_view session = "session-now") {
    // Titles are matched to ids by position, so a list that is given must be at least as long as
    // the ids.
    json::Array items;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      items.push_back(json::Object{{"id", ids[i]},
                                   {"version", version(ids[i])},
                                   {"title", titles.empty() ? ids[i] : titles[i]}});
    }
    // Taken only after the loop, because version() locks the same database for each item.
    auto db = state->db.lock();
    auto r = (*db)->execute(
        "INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, status, created_at, "
        "expires_at) VALUES (?1, ?2, 'agent', 'tidy up', 'workspace', ?3, ?4, 1, ?5)",
        {id, session, json::write(json::Value(std::move(items))), status, expires_at});
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // Gives the command's raw answer: result JSON on success, or a text starting with "error: ". The
  // ids are passed on as they come, in their order and with duplicates, so that the command's own
  // checks are what is tested.
  std::string apply(std::string_view id, const std::vector<std::string>& approved) {
    json::Array ids;
    for (const auto& a : approved) {
      ids.push_back(json::Value(a));
    }
    return corvane::testing::call(*handle, "mcp_cleanup_apply",
                                  fmt::format(R"({{"requestId":{},"approvedIds":{}}})", json::quote(id),
                                              json::write(json::Value(std::move(ids)))));
  }
  std::string status(std::string_view id) {
    return scalar(fmt::format("SELECT status FROM mcp_cleanup_requests WHERE id = '{}'", id));
  }
  std::string trashed_count() { return scalar("SELECT count(*) FROM objects WHERE trashed_at IS NOT NULL"); }
  // Counts only files that carry a backup's name. The folder may not exist before the first
  // backup, which counts as zero.
  std::size_t backups() {
    const auto folder = *app::resolve_app_data_dir(*handle) / db::kBackupsFolderName;
    std::size_t n = 0;
    if (std::filesystem::exists(folder)) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        n += db::is_backup_file_name(entry.path()) ? 1 : 0;
      }
    }
    return n;
  }
  std::size_t shown_count() const { return dialogs->shown().as_array().size(); }
  // Needs at least one dialog to have been shown. The returned reference points into last_, so the
  // next call makes it invalid.
  const json::Value& last_shown() const {
    last_ = dialogs->shown();
    return last_.as_array().back();
  }

  // Members are destroyed in reverse order, so the folder declared first outlives the handle that
  // was given its path.
  db::testing::TempDir dir;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<app::PluginStore> store;
  // The same session id that request() uses by default; a request with another id counts as one
  // from an earlier session.
  std::shared_ptr<app::McpCleanupState> cleanup = std::make_shared<app::McpCleanupState>("session-now");
  // Must be declared before dialogs, whose initialiser takes it.
  std::shared_ptr<ConfirmingDialogs> confirming = std::make_shared<ConfirmingDialogs>();
  // An answer queued by a test, such as "Cancel", is used first; with none queued the question
  // goes to the confirming dialog.
  std::shared_ptr<app::ScriptedDialogs> dialogs = std::make_shared<app::ScriptedDialogs>(confirming);
  mutable json::Value last_;
};

TEST_F(CleanupApplyTest, RefusesRequestsAndSelectionsThatCannotRun) {
  std::vector<std::string> many;
  // 21 items are over the limit of a request. Even a selection of one note from it is refused, so
  // the limit is on the items and not on the selection.
  for (int i = 0; i < 21; ++i) {
    many.push_back(fmt::format("n{}", i));
    note(many.back(), many.back());
  }
  const std::vector<std::string> two{"n0", "n1"};
  // The valid request of the set, used to test bad selections. The ones after it are spoiled by
  // their item count, status, session or expiry.
  request("open", two);
  request("big", many);
  request("done", two, {}, mcp_cleanup::now_ms() + kMinuteMs, "applied");
  request("old", two, {}, mcp_cleanup::now_ms() + kMinuteMs, "pending", "session-before");
  // The apply reads the clock in the same millisecond or later, so a request must count as expired
  // once its expiry is reached, not only after it.
  request("due", two, {}, mcp_cleanup::now_ms());
  // Written by hand because request() can only store valid JSON. The expiry lies decades ahead, so
  // it cannot be the reason for the refusal.
  exec("INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, status, created_at, "
       "expires_at) VALUES ('unparsable', 'session-now', 'agent', 'r', 'workspace', 'not json', 'pending', 1, "
       "4000000000000)");

  // n5 exists as a note but is not in the request "open", so its refusal is about membership and
  // not about a missing note.
  const struct {
    const char* id;
    std::vector<std::string> approved;
    const char* error;
  } cases[] = {
      {"open", {}, "select at least one note, each once"},
      {"open", {"n0", "n0"}, "select at least one note, each once"},
      {"open", {"n0", "n5"}, "a selected note is not part of this request"},
      {"big", {"n0"}, "this request has no items or too many"},
      {"unparsable", {"n0"}, "this request has no items or too many"},
      {"done", {"n0"}, "this request is already applied"},
      {"old", {"n0"}, "this request belongs to an earlier session and can no longer run"},
      {"due", {"n0"}, "this request expired"},
      {"missing", {"n0"}, "request not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply(c.id, c.approved), fmt::format("error: {}", c.error))
        << c.id << " " << fmt::format("{}", fmt::join(c.approved, ","));
  }
  // A refusal of this kind comes before the dialog, the backup and any write, so the request stays
  // pending and leaves no audit row.
  EXPECT_EQ(shown_count(), 0u);
  EXPECT_EQ(backups(), 0u);
  EXPECT_EQ(trashed_count(), "0");
  EXPECT_EQ(status("open"), "pending");
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_audit"), "0");
}

TEST_F(CleanupApplyTest, NotesEditedBeforeTheDialogTurnTheRequestIntoAConflict) {
  for (const char* id : {"a", "b", "c"}) {
    note(id, id);
  }
  // The titles differ from the ids to show which of the two the messages use.
  request("r", {"a", "b", "c"}, {"First", "Second", "Third"});
  // With a and c edited and b untouched, the check has to go through the whole selection: it names
  // both and does not stop at the first.
  edit("a");
  edit("c");

  const std::string problems = fmt::format("First: {0}; Third: {0}", kChanged);
  EXPECT_EQ(apply("r", {"a", "b", "c"}),
            fmt::format("error: Nothing was moved. Ask the AI for a fresh request: {}", problems));
  // Unlike the plain refusals, a conflict is recorded: the request leaves the pending state, and
  // the same problem text goes into its detail and into the audit row.
  EXPECT_EQ(scalar("SELECT status || '|' || detail FROM mcp_cleanup_requests WHERE id = 'r'"),
            "conflict|" + problems);
  EXPECT_EQ(scalar("SELECT event || '|' || outcome FROM mcp_cleanup_audit WHERE request_id = 'r'"),
            "conflict|" + problems);
  // The conflict is found before the user is asked, so there is no dialog and no backup.
  EXPECT_EQ(shown_count(), 0u);
  EXPECT_EQ(backups(), 0u);
  EXPECT_EQ(trashed_count(), "0");
}

TEST_F(CleanupApplyTest, ANoteEditedWhileTheDialogIsOpenStopsTheMoveAfterTheBackup) {
  note("a", "a");
  note("b", "b");
  request("r", {"a", "b"}, {"Alpha", "Beta"});
  // The versions still match when the dialog opens; b changes while it is up, so only the second
  // check can notice.
  confirming->during = [this] { edit("b"); };

  EXPECT_EQ(apply("r", {"a", "b"}),
            fmt::format("error: Nothing was moved: \"Beta\" {}. Review again.", kChanged));
  // The request is not turned into a conflict here. It stays pending and the user is told to
  // review again.
  EXPECT_EQ(status("r"), "pending");
  // The backup is made after the confirmation and before the second check, so it remains although
  // nothing moved.
  EXPECT_EQ(backups(), 1u);
  EXPECT_EQ(trashed_count(), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_undo"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_audit"), "0");
  // A refusal inside the move has to end its transaction, since one left open would make the next
  // BEGIN on this connection fail.
  EXPECT_FALSE((*state->db.lock())->in_transaction());
}

TEST_F(CleanupApplyTest, CancellingMovesNothingAndMakesNoBackup) {
  note("a", "a");
  request("r", {"a"});
  // Without a queued answer the dialog would confirm.
  ASSERT_TRUE(dialogs->queue({json::Value("Cancel")}));
  EXPECT_EQ(apply("r", {"a"}), "error: Cancelled.");
  EXPECT_EQ(status("r"), "pending");
  // No backup is made until the user has agreed.
  EXPECT_EQ(backups(), 0u);
  EXPECT_EQ(trashed_count(), "0");
}

TEST_F(CleanupApplyTest, TheDialogNamesTheNotesAsTheyAreNotAsTheAgentDescribedThem) {
  note("tax", "Tax return 2024");
  // The title in the request comes from the agent and deliberately disagrees with the note's own
  // title.
  request("r", {"tax"}, {"Old scratch note"});
  ASSERT_TRUE(dialogs->queue({json::Value("Cancel")}));
  ASSERT_EQ(apply("r", {"tax"}), "error: Cancelled.");
  const json::Value& shown = last_shown();
  EXPECT_EQ(shown.find("title")->as_string(), "Move notes to the Trash");
  EXPECT_EQ(shown.find("confirmLabel")->as_string(), "Move 1 to Trash");
  EXPECT_EQ(shown.find("cancelLabel")->as_string(), "Cancel");
  const std::string& message = shown.find("message")->as_string();
  EXPECT_EQ(message,
            "An AI assistant asked to move these 1 notes to the Trash:\n\n• Tax return 2024\n\nA backup is made "
            "first. You can undo this for 24 hours in Settings → MCP server, and the notes stay in the Trash until "
            "you delete them yourself.");
  // The user decides from this text, so the agent's wording must not appear in it, not even beside
  // the real title.
  EXPECT_EQ(message.find("Old scratch note"), std::string::npos);
}

TEST_F(CleanupApplyTest, DialogTitlesAreCleanedAndCut) {
  // 100 characters are more than kApplyTitleMaxChars, so the expected line holds just that many
  // and no mark for the cut.
  const std::string long_title(100, 'x');
  note("long", long_title);
  // Control characters are removed from a title; here nothing remains, and the dialog shows
  // "(unnamed)".
  note("blank", "\x01\x02");
  note("plain", "Plain");
  request("r", {"long", "blank", "plain"});
  ASSERT_TRUE(dialogs->queue({json::Value("Cancel")}));
  ASSERT_EQ(apply("r", {"long", "blank", "plain"}), "error: Cancelled.");
  // Refers into last_, which the last_shown() call at the end of this test replaces, so the
  // message must be read before that.
  const std::string& message = last_shown().find("message")->as_string();
  EXPECT_NE(message.find(fmt::format("these 3 notes to the Trash:\n\n• {}\n• (unnamed)\n• Plain\n\n",
                                     std::string(kApplyTitleMaxChars, 'x'))),
            std::string::npos)
      << message;
  EXPECT_EQ(last_shown().find("confirmLabel")->as_string(), "Move 3 to Trash");
}

TEST_F(CleanupApplyTest, ApplyingThreeOfFiveMovesThemWithTheirUndoAndAuditRows) {
  const std::vector<std::string> ids{"a", "b", "c", "d", "e"};
  for (const auto& id : ids) {
    note(id, "Note " + id);
  }
  request("r", ids, {"A", "B", "C", "D", "E"});
  // Taken before the call as a lower bound for the recorded execution time.
  const std::int64_t before = mcp_cleanup::now_ms();

  // The ids are approved in another order than the request lists them, to show that the stored
  // rows follow the request.
  const std::string answer = apply("r", {"d", "a", "c"});
  auto result = json::parse(answer);
  ASSERT_TRUE(result && result->is_object()) << answer;
  const std::string operation = result->find("operation_id")->as_string();
  EXPECT_EQ(result->find("trashed")->as_int(), 3);
  EXPECT_EQ(backups(), 1u);

  // A single timestamp serves the whole move. The checks below expect the same value as trashed_at
  // and updated_at of the notes, in the undo items and as the decision time of the request.
  const std::string executed = scalar("SELECT executed_at FROM mcp_cleanup_undo");
  // 24 hours in milliseconds: 24 * 60 * 60 * 1000 = 86,400,000, the period the dialog promises.
  EXPECT_EQ(scalar("SELECT undo_until - executed_at FROM mcp_cleanup_undo"), "86400000");
  EXPECT_EQ(std::to_string(result->find("undo_until")->as_int()),
            scalar("SELECT undo_until FROM mcp_cleanup_undo"));
  EXPECT_GE(std::stoll(executed), before);
  EXPECT_EQ(scalar("SELECT operation_id || '|' || request_id || '|' || ifnull(undone_at, 'NULL') "
                   "FROM mcp_cleanup_undo"),
            operation + "|r|NULL");

  // The undo row in the request's item order, with each note's version after the move.
  std::vector<std::string> undo;
  // version() runs after the move here, so it gives the version of the trashed note and not the
  // one stored in the request.
  for (const auto& [id, title] : {std::pair{"a", "A"}, {"c", "C"}, {"d", "D"}}) {
    undo.push_back(fmt::format(R"({{"id":"{}","title":"{}","trashed_at":{},"version_after":"{}"}})", id, title,
                               executed, version(id)));
  }
  EXPECT_EQ(scalar("SELECT items FROM mcp_cleanup_undo"), fmt::format("[{}]", fmt::join(undo, ",")));
  // Lists every trashed note, so it also proves that b and e were left alone.
  EXPECT_EQ(scalar("SELECT group_concat(id || ':' || trashed_at || ':' || updated_at, ' ') FROM "
                   "(SELECT * FROM objects WHERE trashed_at IS NOT NULL ORDER BY id)"),
            fmt::format("a:{0}:{0} c:{0}:{0} d:{0}:{0}", executed));

  // The detail of an applied request is the operation id, which ties it to its undo row and its
  // audit row.
  EXPECT_EQ(scalar("SELECT status || '|' || detail || '|' || decided_at FROM mcp_cleanup_requests"),
            fmt::format("applied|{}|{}", operation, executed));
  const std::string audit = scalar(
      "SELECT event || '|' || operation_id || '|' || client || '|' || reason || '|' || outcome FROM "
      "mcp_cleanup_audit");
  EXPECT_EQ(audit, fmt::format("applied|{}|agent|tidy up|3 moved to trash", operation));
  auto decisions = json::parse(scalar("SELECT items FROM mcp_cleanup_audit"));
  ASSERT_TRUE(decisions && decisions->is_array());
  // The audit covers the whole request: notes the user left out are written down as rejected, in
  // the request's item order.
  std::vector<std::string> seen;
  for (const auto& d : decisions->as_array()) {
    seen.push_back(d.find("id")->as_string() + "=" + d.find("decision")->as_string());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a=approved", "b=rejected", "c=approved", "d=approved", "e=rejected"}));
  // The version in the audit is the one the request was made with, from before the move.
  EXPECT_EQ(json::write(decisions->as_array()[0]),
            fmt::format(R"({{"decision":"approved","id":"a","title":"A","version":"{}"}})",
                        json::parse(scalar("SELECT items FROM mcp_cleanup_requests"))
                            ->as_array()[0]
                            .find("version")
                            ->as_string()));
  // Each moved note carries a revision mark for the sync.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_local_marks WHERE object_id IN ('a', 'c', 'd')"), "3");

  // Applying part of a request uses it up. Note b was not chosen the first time and cannot be
  // moved through this request any more.
  EXPECT_EQ(apply("r", {"b"}), "error: this request is already applied");
  EXPECT_EQ(trashed_count(), "3");
}

TEST_F(CleanupApplyTest, TheEpochsRotateWithTheMoveAndOnlyWithIt) {
  note("a", "a");
  note("b", "b");
  request("r", {"a"});
  // Recorded now and kept for the failing move at the end of this test.
  request("s", {"b"});
  // COALESCE gives an empty string while no epoch has been stored yet, so the query always has a
  // row to return.
  const auto workspace_epoch = [&] {
    return scalar("SELECT COALESCE((SELECT value FROM sync_state WHERE key = 'workspace_epoch'), '')");
  };
  // Returns the error text when the query fails, so a broken store shows up as a mismatch in the
  // comparison.
  const auto store_epoch = [&] {
    auto conn = store->db.lock();
    auto value = (*conn)->query_row("SELECT COALESCE((SELECT value FROM plugin_store_meta WHERE key = 'epoch'), '')",
                                    {}, [](const sqlite::Row& row) { return row.get_text(0); });
    return value ? *value : value.error().to_string();
  };
  const std::string before = workspace_epoch();
  EXPECT_NE(apply("r", {"a"}).find(R"("trashed":1)"), std::string::npos);
  const std::string rotated = workspace_epoch();
  EXPECT_NE(rotated, before);
  // The plugin store takes over the workspace's new epoch and does not make up one of its own.
  EXPECT_EQ(store_epoch(), rotated);

  // A move that fails at its commit leaves both epochs where they were.
  exec("CREATE TABLE probe (ref TEXT REFERENCES objects(id) DEFERRABLE INITIALLY DEFERRED)");
  // The trigger inserts a reference to an object that does not exist. The key is deferred, so the
  // statements of the move succeed and only COMMIT fails.
  exec("CREATE TRIGGER break_commit AFTER INSERT ON mcp_cleanup_undo BEGIN INSERT INTO probe VALUES ('none'); END");
  EXPECT_EQ(apply("s", {"b"}), "error: FOREIGN KEY constraint failed");
  EXPECT_EQ(workspace_epoch(), rotated);
  // The plugin store is a separate database that the workspace's rollback cannot reach, so its
  // epoch may change only after the commit has succeeded.
  EXPECT_EQ(store_epoch(), rotated);
}

TEST_F(CleanupApplyTest, AFailedEpochRotationIsReportedAndTheApplyGoesOn) {
  note("a", "a");
  request("r", {"a"});
  // From here on the store connection refuses writes but still answers reads, so only the rotation
  // fails.
  exec_store("PRAGMA query_only = ON");
  ::testing::internal::CaptureStderr();
  const std::string answer = apply("r", {"a"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The move is already committed when the store is updated, so a failure there is written to the
  // error output and the command still answers with success.
  EXPECT_NE(answer.find(R"("trashed":1)"), std::string::npos) << answer;
  EXPECT_NE(err.find("plugin store epoch rotation failed: "), std::string::npos) << err;
  EXPECT_EQ(status("r"), "applied");
}

TEST_F(CleanupApplyTest, AFailedCommitIsRolledBackBeforeTheAnswer) {
  note("a", "a");
  request("r", {"a"});
  // A deferred foreign key that the undo row breaks: only COMMIT notices it.
  exec("CREATE TABLE probe (ref TEXT REFERENCES objects(id) DEFERRABLE INITIALLY DEFERRED)");
  exec("CREATE TRIGGER break_commit AFTER INSERT ON mcp_cleanup_undo BEGIN INSERT INTO probe VALUES ('none'); END");
  // The answer carries SQLite's own message for the failed commit.
  EXPECT_EQ(apply("r", {"a"}), "error: FOREIGN KEY constraint failed");
  // SQLite keeps the transaction open when COMMIT fails on a deferred key, so the command must
  // roll back itself before it answers.
  EXPECT_FALSE((*state->db.lock())->in_transaction());
  // The rollback also takes back the status change, so the request is not marked as applied for a
  // move that never happened.
  EXPECT_EQ(status("r"), "pending");
  EXPECT_EQ(trashed_count(), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_cleanup_undo"), "0");
}

}  // namespace
}  // namespace corvane::mcp
