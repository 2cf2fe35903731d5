// The MCP commands through dispatch_command: the settings with their
// confirmation dialog, the server description and the session heartbeat.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/command_harness.h"
#include "app/dialogs.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_tables.h"
#include "mcp/server_info.h"
#include "mcp/session.h"

namespace corvane::mcp {
namespace {

using db::testing::TempDir;

// Sends the MCP commands as JSON through a test handle and compares the reply text, the stored
// rows and the dialogs shown. The fixture keeps its own shared pointers to the database state, the
// scripted dialogs and the session that it registers in the handle, so a test can prepare or
// inspect them around a call. Scripted replies are queued before the command that uses them; one
// test swaps in a dialog that it answers by hand, to look at the database in between. This text is
// the reply when no setting and no heartbeat are stored.
constexpr const char* kDefaults = R"({"allowEdits":true,"includeFinance":false,"heartbeatAt":null})";
constexpr const char* kFinanceTitle = "Share finance data with AI?";
constexpr const char* kEditsTitle = "Allow MCP edits?";

// A message dialog that stays open until the test answers it.
class HeldDialogs final : public app::Dialogs {
 public:
  // Only the message dialog belongs to the command under test, so a request for a file or folder
  // fails the test.
  void save_file(app::SaveDialog, app::DialogDone<app::FileChoice>) override { ADD_FAILURE(); }
  void open_image(app::ImageDialog, app::DialogDone<app::FileChoice>) override { ADD_FAILURE(); }
  void open_file(app::OpenFileDialog, app::DialogDone<app::FileChoice>) override { ADD_FAILURE(); }
  void choose_folder(app::FolderDialog, app::DialogDone<app::FileChoice>) override { ADD_FAILURE(); }
  // Keeps the callback and returns at once without an answer, which leaves the command pending
  // until answer() is called. The mutex is there because the dialog may be opened on another
  // thread than the test's.
  void message(app::MessageDialog, app::DialogDone<bool> done) override {
    std::lock_guard lock(mutex_);
    open_ = std::move(done);
  }
  // Waits until a dialog is open.
  void wait_open() {
    // The lock is taken anew on each turn and dropped before yielding, so message() can get in and
    // store its callback.
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (open_) {
          return;
        }
      }
      std::this_thread::yield();
    }
  }
  // Answers the open dialog. REQUIRES: wait_open() returned.
  void answer(bool confirmed) {
    // The callback is moved out under the lock and called after it is released. It continues the
    // command, and if that led back into message() with the mutex still held, the thread would
    // lock itself out.
    app::DialogDone<bool> done;
    {
      std::lock_guard lock(mutex_);
      done = std::exchange(open_, nullptr);
    }
    done(confirmed);
  }

 private:
  std::mutex mutex_;
  app::DialogDone<bool> open_;
};

class McpCommandsTest : public ::testing::Test {
 protected:
  McpCommandsTest() {
    // Only the resources folder is made. The home folder stays absent so that a test can check
    // that mcp_info does not create it.
    std::filesystem::create_directories(resources);
    handle = corvane::testing::make_handle(home.string(), resources.string());
    auto conn = db::open_database(":memory:");
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    handle->manage(state);
    handle->manage<app::Dialogs>(dialogs);
    handle->manage(cleanup);
  }

  std::string call(const std::string& command, const std::string& payload = "{}") {
    return corvane::testing::call(*handle, command, payload);
  }
  std::string set(std::string_view key, bool enabled) {
    // The key is quoted as JSON, so that a key with quotes or backslashes would still reach the
    // command as one string.
    return call("mcp_settings_set", fmt::format(R"({{"key":{},"enabled":{}}})", json::quote(key), enabled));
  }
  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }
  // The stored setting, or "<no row>".
  std::string stored(std::string_view key) {
    return scalar(fmt::format("SELECT value FROM mcp_settings WHERE key = '{}'", key));
  }
  // The titles of the dialogs shown after the first `skip`.
  std::vector<std::string> titles(std::size_t skip = 0) const {
    std::vector<std::string> out;
    // The record of dialogs grows over the whole test, so a caller that loops over cases passes
    // the count from before its call and gets only the titles added since.
    const auto shown = dialogs->shown();
    for (std::size_t i = skip; i < shown.as_array().size(); ++i) {
      out.push_back(shown.as_array()[i].find("title")->as_string());
    }
    return out;
  }
  void poison_lock() { corvane::testing::poison_state_lock(*state); }

  TempDir dir;
  std::filesystem::path home = dir.path() / "home";
  std::filesystem::path resources = dir.path() / "resources";
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<app::ScriptedDialogs> dialogs = std::make_shared<app::ScriptedDialogs>();
  std::shared_ptr<app::McpCleanupState> cleanup = std::make_shared<app::McpCleanupState>("session-a");
};

TEST_F(McpCommandsTest, SettingsReadDefaultsAndOnlyAnExactOneIsOn) {
  // This call has to come before the inserts: a fresh database has no mcp_settings table, and
  // reading the settings creates it. Without rows, edits read as on and finance as off.
  EXPECT_EQ(call("mcp_settings_get"), kDefaults);

  // The comparison is by exact text. A trailing or leading space, "01", "true" and the empty
  // string all read as off, even for allow_edits, which is on when it has no row.
  const struct {
    std::string edits;    // stored allow_edits
    std::string finance;  // stored include_finance
    std::string answer;
  } cases[] = {
      {"1", "1", R"({"allowEdits":true,"includeFinance":true,"heartbeatAt":null})"},
      {"0", "0", R"({"allowEdits":false,"includeFinance":false,"heartbeatAt":null})"},
      {"1 ", "1 ", R"({"allowEdits":false,"includeFinance":false,"heartbeatAt":null})"},
      {"true", "01", R"({"allowEdits":false,"includeFinance":false,"heartbeatAt":null})"},
      {"", " 1", R"({"allowEdits":false,"includeFinance":false,"heartbeatAt":null})"},
  };
  for (const auto& c : cases) {
    exec(fmt::format("INSERT OR REPLACE INTO mcp_settings VALUES ('allow_edits', '{}'), ('include_finance', '{}')",
                     c.edits, c.finance));
    EXPECT_EQ(call("mcp_settings_get"), c.answer) << c.edits << "|" << c.finance;
  }

  // A value that is not text, and a heartbeat that is not an integer, are
  // refused rather than read as off.
  exec("UPDATE mcp_settings SET value = x'31' WHERE key = 'include_finance'");
  // x'31' holds the same byte as the text '1', yet its type alone is enough for the refusal.
  EXPECT_EQ(call("mcp_settings_get"), "error: Invalid column type BLOB at index 0 (column `value`), expected TEXT");
  // The blob row has to go first, so that the next error can only come from the heartbeat column.
  exec("DELETE FROM mcp_settings");
  exec("INSERT INTO mcp_cleanup_session VALUES (1, 's', 'soon', NULL)");
  EXPECT_EQ(call("mcp_settings_get"),
            "error: Invalid column type TEXT at index 0 (column `heartbeat_at`), expected INTEGER");

  exec("UPDATE mcp_cleanup_session SET heartbeat_at = 1700000000123");
  poison_lock();
  EXPECT_EQ(call("mcp_settings_get"), R"({"allowEdits":true,"includeFinance":false,"heartbeatAt":1700000000123})")
      << "a poisoned lock is taken regardless";
}

// A dialog appears only when the setting reads as off and is to be turned on. The stored "true" is
// such a case for allow_edits: it reads as off, so the dialog is shown, and after the cancel the
// odd text is still there unchanged.
TEST_F(McpCommandsTest, WideningAsksNarrowingNeverDoes) {
  const struct {
    std::string before;  // stored value of `key` first, "" for no row
    std::string key;
    bool enabled;
    // A reply confirms only if it equals the confirm label of the dialog shown. "Share finance
    // data" given to the edits dialog therefore counts as a cancel, as does the empty text.
    std::optional<std::string> reply;  // the dialog's answer; none when no dialog may show
    std::string answer;
    std::string after;  // stored value afterwards
    std::vector<std::string> shown;
  } cases[] = {
      // No allow_edits row reads as on: turning it on asks nothing.
      {"", "allow_edits", true, {}, "null", "1", {}},
      {"", "include_finance", true, "Share finance data", "null", "1", {kFinanceTitle}},
      {"", "include_finance", true, "Cancel", "error: Cancelled.", "<no row>", {kFinanceTitle}},
      {"0", "include_finance", true, "", "error: Cancelled.", "0", {kFinanceTitle}},
      {"0", "allow_edits", true, "Allow edits", "null", "1", {kEditsTitle}},
      {"true", "allow_edits", true, "Share finance data", "error: Cancelled.", "true", {kEditsTitle}},
      {"0", "allow_edits", false, {}, "null", "0", {}},
      {"1", "allow_edits", false, {}, "null", "0", {}},
      {"", "allow_edits", false, {}, "null", "0", {}},
      {"", "include_finance", false, {}, "null", "0", {}},
      {"1", "include_finance", true, {}, "null", "1", {}},
  };
  // The loop starts with a DELETE, before any command has had the chance to create the table.
  ASSERT_TRUE(ensure_cleanup_tables(**state->db.lock()));
  for (const auto& c : cases) {
    exec("DELETE FROM mcp_settings");
    if (!c.before.empty()) {
      exec(fmt::format("INSERT INTO mcp_settings VALUES ('{}', '{}')", c.key, c.before));
    }
    const std::size_t shown_before = dialogs->shown().as_array().size();
    if (c.reply) {
      ASSERT_TRUE(dialogs->queue({json::Value(*c.reply)}));
    }
    const std::string label = fmt::format("{} {} from '{}'", c.key, c.enabled, c.before);
    EXPECT_EQ(set(c.key, c.enabled), c.answer) << label;
    EXPECT_EQ(stored(c.key), c.after) << label;
    EXPECT_EQ(titles(shown_before), c.shown) << label;
    // A reply left over would answer the dialog of a later case, so each case must use up what it
    // queued.
    EXPECT_EQ(dialogs->queued(), 0u) << label;
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_settings"), "1") << "only the key asked for is written";
}

TEST_F(McpCommandsTest, TheDialogCarriesTheSettingsTextsAndItsButtons) {
  ASSERT_TRUE(dialogs->queue({json::Value(nullptr)}));
  EXPECT_EQ(set("include_finance", true), "error: Cancelled.");
  EXPECT_EQ(json::write(dialogs->shown()),
            R"([{"kind":"message","title":"Share finance data with AI?","message":"Allow connected AI assistants )"
            R"(to read expenses, time entries and vendors? They may send this information to their provider.",)"
            R"("confirmLabel":"Share finance data","cancelLabel":"Cancel","icon":"information"}])");
  // Without this row edits read as on, and turning them on would ask nothing.
  exec("INSERT INTO mcp_settings VALUES ('allow_edits', '0')");
  ASSERT_TRUE(dialogs->queue({json::Value(nullptr)}));
  EXPECT_EQ(set("allow_edits", true), "error: Cancelled.");
  EXPECT_EQ(json::write(dialogs->shown().as_array().at(1)),
            R"({"kind":"message","title":"Allow MCP edits?","message":"Allow connected AI assistants to apply )"
            R"(suggested edits, create tasks, issues and notes, and undo their own edits?",)"
            R"("confirmLabel":"Allow edits","cancelLabel":"Cancel","icon":"information"})");
}

TEST_F(McpCommandsTest, BadKeysAndArgumentsAreRefusedBeforeAnyDialog) {
  // This reply is bait: it would confirm the edits dialog if one were shown. It must still be
  // queued at the end, which proves that each call was refused before asking.
  ASSERT_TRUE(dialogs->queue({json::Value("Allow edits")}));
  const struct {
    std::string payload;
    std::string answer;
  } cases[] = {
      {R"({"key":"foo","enabled":true})", R"(error: unknown MCP setting "foo")"},
      {R"({"key":"foo","enabled":false})", R"(error: unknown MCP setting "foo")"},
      {R"({"key":"Allow_Edits","enabled":true})", R"(error: unknown MCP setting "Allow_Edits")"},
      {R"({"key":"allow_edits"})",
       "error: invalid args `enabled` for command `mcp_settings_set`: command mcp_settings_set missing required "
       "key enabled"},
      {R"({"key":"allow_edits","enabled":1})",
       "error: invalid args `enabled` for command `mcp_settings_set`: invalid type: integer `1`, expected a "
       "boolean"},
      {R"({"enabled":true})",
       "error: invalid args `key` for command `mcp_settings_set`: command mcp_settings_set missing required key "
       "key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("mcp_settings_set", c.payload), c.answer) << c.payload;
  }
  EXPECT_EQ(dialogs->queued(), 1u) << "no dialog was shown";
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_settings"), "0");

  // A setting that cannot be read is no reason to ask.
  exec("INSERT INTO mcp_settings VALUES ('include_finance', x'30')");
  // If the unreadable value were taken as off, this call would open the finance dialog and use up
  // the queued reply.
  EXPECT_EQ(set("include_finance", true),
            "error: Invalid column type BLOB at index 0 (column `value`), expected TEXT");
  EXPECT_EQ(dialogs->queued(), 1u);
}

TEST_F(McpCommandsTest, TheLockIsFreeWhileTheDialogIsOpen) {
  auto held = std::make_shared<HeldDialogs>();
  // A new handle is needed because the fixture's already has the scripted dialogs registered. The
  // database state is shared with it, so exec() and stored() still look at the same data.
  handle = corvane::testing::make_handle(home.string(), resources.string());
  handle->manage(state);
  handle->manage<app::Dialogs>(held);

  // send() comes back while the command is still waiting for the dialog, and the reply arrives
  // later in sent.box. A plain call() would wait for a reply that only this thread can bring
  // about.
  auto sent = corvane::testing::send(*handle, "mcp_settings_set", R"({"key":"include_finance","enabled":true})");
  ASSERT_TRUE(sent.dispatched);
  held->wait_open();
  // Other commands use the database while the user thinks; a row written
  // meanwhile is read again before the confirmed write.
  EXPECT_EQ(call("mcp_settings_get"), kDefaults);
  exec("INSERT INTO mcp_settings VALUES ('include_finance', 'maybe')");
  // The inserted 'maybe' is not "1", so the setting is still off. The command has not replied yet,
  // and after the confirmation its write replaces that text with "1".
  EXPECT_FALSE(sent.box->text());
  held->answer(true);
  EXPECT_EQ(sent.box->wait(), "null");
  EXPECT_EQ(stored("include_finance"), "1");
}

TEST_F(McpCommandsTest, InfoDescribesTheServerBesideTheProgram) {
  const std::string server = (resources / "corvane-mcp").string();
  const std::string database = (home / "com.corvane.app" / "corvane.db").string();
  // The client configuration is compared as text, so the order of its keys, the two-space indent
  // and the missing final line feed all count.
  const std::string config = fmt::format(
      "{{\n"
      "  \"mcpServers\": {{\n"
      "    \"corvane\": {{\n"
      "      \"args\": [],\n"
      "      \"command\": \"{}\",\n"
      "      \"env\": {{\n"
      "        \"CORVANE_DB_PATH\": \"{}\"\n"
      "      }}\n"
      "    }}\n"
      "  }}\n"
      "}}",
      server, database);
  const json::Value expected(json::Object{
      {"bundled", json::Value(false)},
      {"command", json::Value(server)},
      {"serverScript", json::Value(server)},
      {"databasePath", json::Value(database)},
      {"clientConfig", json::Value(config)},
  });
  EXPECT_EQ(call("mcp_info"), json::write(expected)) << "the paths are given without the executable";
  EXPECT_FALSE(std::filesystem::exists(home)) << "nothing is created";

  // Only existence counts: a folder of that name, or a file that cannot be
  // run, makes the server bundled; a link to nothing does not.
  std::filesystem::create_symlink(resources / "gone", server);
  EXPECT_TRUE(call("mcp_info").starts_with(R"({"bundled":false,)"));
  // Removing a symbolic link deletes the link itself, which frees the name for the folder made
  // next.
  std::filesystem::remove(server);
  std::filesystem::create_directory(server);
  EXPECT_TRUE(call("mcp_info").starts_with(R"({"bundled":true,)"));
  std::filesystem::remove(server);
  // The temporary stream closes at the end of the statement and leaves an empty file without
  // execute permission.
  std::ofstream(server) << "";
  // The whole reply is compared again, so apart from `bundled` nothing may change once the server
  // exists.
  json::Value bundled = expected;
  bundled.as_object().set("bundled", json::Value(true));
  EXPECT_EQ(call("mcp_info"), json::write(bundled));
}

// The client configuration is JSON text carried inside a JSON string, so its paths are escaped
// twice in the reply. Parsing the reply removes the outer layer: the folder res "q" \b then reads
// plainly in `command`, but as res \"q\" \\b in `clientConfig`.
TEST_F(McpCommandsTest, InfoEscapesQuotesAndBackslashesOnlyInTheClientConfig) {
  const auto odd = dir.path() / R"(res "q" \b)";
  const auto odd_home = dir.path() / R"(h\ome)";
  handle = corvane::testing::make_handle(odd_home.string(), odd.string());
  auto parsed = json::parse(call("mcp_info"));
  ASSERT_TRUE(parsed && parsed->is_object());
  const std::string server = (odd / "corvane-mcp").string();
  EXPECT_EQ(parsed->find("command")->as_string(), server);
  EXPECT_EQ(parsed->find("serverScript")->as_string(), server);
  EXPECT_EQ(parsed->find("databasePath")->as_string(), (odd_home / "com.corvane.app" / "corvane.db").string());
  const std::string config = parsed->find("clientConfig")->as_string();
  const std::string root = dir.path().string();
  // The root is put in unescaped, which assumes that the path of the temporary folder has no
  // quotes or backslashes of its own.
  EXPECT_NE(config.find(fmt::format(R"("command": "{}/res \"q\" \\b/corvane-mcp",)", root)), std::string::npos)
      << config;
  EXPECT_NE(config.find(fmt::format(R"("CORVANE_DB_PATH": "{}/h\\ome/com.corvane.app/corvane.db")", root)),
            std::string::npos)
      << config;
  EXPECT_EQ(std::count(config.begin(), config.end(), '\n'), 10) << "11 lines, no final line feed";
}

// The handles lack one folder each, first the resources and then the home, so either one missing
// is enough for the error.
TEST_F(McpCommandsTest, InfoNamesTheFolderThatCannotBeResolved) {
  handle = corvane::testing::make_handle(home.string(), "");
  EXPECT_EQ(call("mcp_info"), "error: unknown path");
  handle = corvane::testing::make_handle("", resources.string());
  EXPECT_EQ(call("mcp_info"), "error: unknown path");
}

TEST(StripVerbatimPrefix, DropsOnlyTheVerbatimDrivePrefix) {
  // The prefix goes only if a one-byte drive letter and a colon follow it. In the UNC path the
  // second byte is N, and \\?\C ends before any colon, so both stay whole. The é takes two bytes
  // in UTF-8, which makes its colon the third. The byte 0xff is not valid UTF-8 and comes out as
  // U+FFFD, the bytes ef bf bd.
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {R"(\\?\C:\Program Files\Corvane)", R"(C:\Program Files\Corvane)"},
      {R"(\\?\C:)", "C:"},
      {R"(\\?\UNC\server\share\Corvane)", R"(\\?\UNC\server\share\Corvane)"},
      {R"(\\?\C)", R"(\\?\C)"},
      {R"(\\?\)", R"(\\?\)"},
      {R"(\\?\é:\x)", R"(\\?\é:\x)"},  // ':' must be the second byte
      {R"(\\.\C:\x)", R"(\\.\C:\x)"},
      {"/usr/lib/corvane/corvane-mcp", "/usr/lib/corvane/corvane-mcp"},
      {"/tmp/bad\xff/x", "/tmp/bad\xef\xbf\xbd/x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_verbatim_prefix(c.path), c.text) << c.path;
  }
}

TEST_F(McpCommandsTest, HeartbeatWritesTheSessionRowAndReplacesTheFavourite) {
  const std::int64_t before = mcp_cleanup::now_ms();
  EXPECT_EQ(call("mcp_cleanup_heartbeat", R"({"favouriteId":"note-1"})"), "null");
  const std::int64_t after = mcp_cleanup::now_ms();
  EXPECT_EQ(scalar("SELECT session_id || '|' || favourite_id FROM mcp_cleanup_session"), "session-a|note-1");
  const std::int64_t at = std::stoll(scalar("SELECT heartbeat_at FROM mcp_cleanup_session"));
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_EQ(call("mcp_settings_get"),
            fmt::format(R"({{"allowEdits":true,"includeFinance":false,"heartbeatAt":{}}})", at));

  // The cases build on each other. A missing or null favouriteId clears the favourite, so note-2
  // becomes NULL; a refused one writes nothing, so note-3 from the fourth case is still there
  // after the last two.
  const struct {
    std::string payload;
    std::string answer;
    std::string row;  // session|favourite afterwards
  } cases[] = {
      {"{}", "null", "session-a|NULL"},
      {R"({"favouriteId":"note-2"})", "null", "session-a|note-2"},
      {R"({"favouriteId":null})", "null", "session-a|NULL"},
      {R"({"favouriteId":"note-3"})", "null", "session-a|note-3"},
      {R"({"favouriteId":5})",
       "error: invalid args `favouriteId` for command `mcp_cleanup_heartbeat`: invalid type: integer `5`, expected "
       "a string",
       "session-a|note-3"},
      {R"({"favouriteId":["note-4"]})",
       "error: invalid args `favouriteId` for command `mcp_cleanup_heartbeat`: invalid type: sequence, expected a "
       "string",
       "session-a|note-3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("mcp_cleanup_heartbeat", c.payload), c.answer) << c.payload;
    // In SQL, text joined with NULL gives NULL, so without coalesce a cleared favourite would hide
    // the session id as well.
    EXPECT_EQ(scalar("SELECT session_id || '|' || coalesce(favourite_id, 'NULL') FROM mcp_cleanup_session"), c.row)
        << c.payload;
  }

  // A restore gives the run a new session: the next heartbeat takes the row over.
  *cleanup->session.lock() = "session-b";
  EXPECT_EQ(call("mcp_cleanup_heartbeat", "{}"), "null");
  // The count of 1 shows that the new session replaced the old row instead of adding a second one.
  EXPECT_EQ(scalar("SELECT count(*) || '|' || session_id FROM mcp_cleanup_session"), "1|session-b");
}

TEST_F(McpCommandsTest, TheFirstHeartbeatCreatesTheCleanupTables) {
  // sqlite_master lists indexes and triggers as well as tables, so the 7 below counts every schema
  // object whose name matches. It has to change when such an object is added or dropped.
  const char* count = "SELECT count(*) FROM sqlite_master WHERE name LIKE 'mcp_cleanup%' OR name = 'mcp_settings'";
  EXPECT_EQ(scalar(count), "0");
  EXPECT_EQ(call("mcp_cleanup_heartbeat", R"({"favouriteId":"n"})"), "null");
  EXPECT_EQ(scalar(count), "7");
}

}  // namespace
}  // namespace corvane::mcp
