/*
 * Runs setup_app on temporary data homes and checks what it leaves on disk, in the two databases,
 * in the handle's states and on stderr. A test prepares files first, closes its own connections,
 * runs the setup once through SetupHome and then reads the results through the registered states.
 * Most starts succeed even when a backup or the plugin store fails, with a message on stderr. The
 * starts that must not go on are checked for their error kind and for leaving states unregistered.
 */
#include "app/setup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "common/uuid.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "extensions/plugin_store.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using db::testing::column;
using db::testing::exec;
using db::testing::open_at_version;
using db::testing::scalar;

// The same epoch is kept in two places, the workspace database and the plugin store. Tests read
// both, because a rotation has to reach both or neither.
constexpr const char* kEpochQuery = "SELECT value FROM sync_state WHERE key = 'workspace_epoch'";
constexpr const char* kStoreEpochQuery = "SELECT value FROM plugin_store_meta WHERE key = 'epoch'";

// A data home in a temporary folder and a handle whose path service names it.
class SetupHome {
 public:
  // The handle gets the temporary folder as its data home, so the setup works below that folder
  // and not in the user's own data.
  SetupHome() : handle_(corvane::testing::make_handle(tmp_.path().string())) {}

  AppHandle& handle() { return *handle_; }
  // The program's folder inside the data home. It does not exist until a test or the setup creates
  // it, so tests that place files by hand create it first.
  fs::path dir() const { return tmp_.path() / kAppIdentifier; }
  fs::path db_path() const { return dir() / "corvane.db"; }
  fs::path store_path() const { return dir() / "plugin-store.db"; }
  fs::path backups() const { return dir() / "backups"; }

  // A workspace file written by an older release: migrated up to `version`.
  void write_db_at(int version) {
    // SQLite creates a missing file but not a missing folder, so the folder has to come first.
    fs::create_directories(dir());
    auto conn = open_at_version(version, db_path().string());
    // ASSERT macros need a function that returns void, which is why this helper hands nothing
    // back.
    ASSERT_NE(conn, nullptr);
  }

  // Counts only files whose names are recognised as backups, so leftovers and look-alikes do not
  // show up. The order is whatever the directory gives, so callers that care have to sort.
  std::vector<fs::path> backup_files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a backups path that is missing or is not a folder gives an empty list
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(backups(), ec)) {
      if (db::is_backup_file_name(entry.path())) out.push_back(entry.path());
    }
    return out;
  }

  // Runs the setup step and keeps what it wrote to stderr.
  std::expected<void, SetupError> run() {
    ::testing::internal::CaptureStderr();
    // Only setup_app runs between the start and the end of the capture, so err() holds its output
    // alone and an empty string means a silent start.
    auto result = setup_app(*handle_);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return result;
  }
  const std::string& err() const { return stderr_; }

  // Call this only after a successful run: before that the state is not registered and try_state
  // gives null. The first star goes through the guard to the connection pointer, the second to the
  // connection itself.
  sqlite::Connection& main() { return **handle_->try_state<AppState>()->db.lock(); }
  sqlite::Connection& store() { return **handle_->try_state<PluginStore>()->db.lock(); }

 private:
  // Declared before the handle, so the folder exists when the constructor asks for its path, and
  // the handle is destroyed before the folder object.
  db::testing::TempDir tmp_;
  std::unique_ptr<AppHandle> handle_;
  std::string stderr_;
};

// Gives null after recording a failure, because a fatal assertion cannot be used in a function
// that returns a value. Callers check for null themselves.
std::unique_ptr<sqlite::Connection> open_file(const fs::path& path) {
  auto conn = sqlite::Connection::open(path.string());
  // The streamed text is evaluated only when the check fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(conn) << conn.error().to_string();
  return conn ? std::move(*conn) : nullptr;
}

// Nothing exists beforehand, not even the program's folder, so whatever is found afterwards was
// made by the setup.
TEST(Setup, FirstStartCreatesEverythingAndRegistersTheStates) {
  SetupHome home;
  auto result = home.run();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(home.err(), "");

  EXPECT_TRUE(fs::is_regular_file(home.store_path()));
  EXPECT_EQ(scalar(home.main(), "SELECT max(version) FROM schema_version"), "38");
  // The store must be the one in the file; the fallback in memory would also have registered a
  // PluginStore.
  EXPECT_FALSE(extensions::is_memory_plugin_store(home.store()));

  // One backup, no pre-migration copy of the new file; the rotation leaves the
  // two live epochs equal and the backup on the epoch from before.
  auto files = home.backup_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string epoch = scalar(home.main(), kEpochQuery);
  EXPECT_TRUE(common::is_canonical_uuid_text(epoch)) << epoch;
  EXPECT_EQ(scalar(home.store(), kStoreEpochQuery), epoch);
  // The backup is opened as a database of its own, so its epoch can be compared with the live one.
  auto copy = open_file(files[0]);
  ASSERT_NE(copy, nullptr);
  const std::string backup_epoch = scalar(*copy, kEpochQuery);
  EXPECT_TRUE(common::is_canonical_uuid_text(backup_epoch)) << backup_epoch;
  // The backup was taken before the rotation, so it holds a valid epoch that is no longer the
  // current one.
  EXPECT_NE(backup_epoch, epoch);

  auto& h = home.handle();
  // The states start out empty: no update is pending and no official installs are known. The
  // cleanup session alone has a value from the beginning, a fresh UUID.
  ASSERT_NE(h.try_state<PendingUpdate>(), nullptr);
  EXPECT_FALSE(h.try_state<PendingUpdate>()->update.lock()->has_value());
  ASSERT_NE(h.try_state<OfficialInstalls>(), nullptr);
  EXPECT_TRUE(h.try_state<OfficialInstalls>()->sets.lock()->digests.empty());
  EXPECT_TRUE(h.try_state<OfficialInstalls>()->sets.lock()->installs.empty());
  ASSERT_NE(h.try_state<McpCleanupState>(), nullptr);
  EXPECT_TRUE(common::is_canonical_uuid_text(*h.try_state<McpCleanupState>()->session.lock()));
}

// An existing file below the current version gets a copy, as it was, before it
// is migrated; a current file and a new one get only the start-up backup.
TEST(Setup, CopiesAnOlderWorkspaceBeforeMigrating) {
  // `backup_versions` lists the schema version found inside each backup file, in ascending order.
  // Starting at 26 gives {"26", "38"}: the copy made before migrating and the start-up backup made
  // after it.
  struct Case {
    int version;  // 0: no file
    std::vector<std::string> backup_versions;
  };
  const std::vector<Case> cases = {
      {0, {"38"}},
      {1, {"1", "38"}},
      {26, {"26", "38"}},
      {37, {"37", "38"}},
      {38, {"38"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A new home for each case, so backups of an earlier case are not counted again.
    SetupHome home;
    if (c.version > 0) home.write_db_at(c.version);
    auto result = home.run();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(home.err(), "");
    EXPECT_EQ(scalar(home.main(), "SELECT max(version) FROM schema_version"), "38");

    std::vector<std::string> versions;
    for (const auto& file : home.backup_files()) {
      auto conn = open_file(file);
      ASSERT_NE(conn, nullptr);
      versions.push_back(scalar(*conn, "SELECT max(version) FROM schema_version"));
    }
    // Directory order is not fixed, so the versions are sorted before comparing. They are compared
    // as numbers, because as text "4" would come after "38".
    std::sort(versions.begin(), versions.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(versions, c.backup_versions);
  }
}

// Zero stands both for a missing file and for one that is not a database. Asking about a missing
// file must not create it, or a first start would look like an existing workspace.
TEST(Setup, StoredSchemaVersionReadsWithoutCreating) {
  db::testing::TempDir tmp;
  const fs::path missing = tmp.path() / "missing.db";
  EXPECT_EQ(stored_schema_version(missing), 0);
  EXPECT_FALSE(fs::exists(missing));

  const fs::path junk = tmp.path() / "junk.db";
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the next line reads it.
  std::ofstream(junk) << "not a database at all, just some text that is long enough";
  EXPECT_EQ(stored_schema_version(junk), 0);

  const fs::path old = tmp.path() / "old.db";
  ASSERT_NE(open_at_version(12, old.string()), nullptr);
  EXPECT_EQ(stored_schema_version(old), 12);
}

// A store file that cannot be opened does not stop the start. The plugin store then lives in
// memory and the damaged file is left alone.
TEST(Setup, UnusableStoreFileFallsBackToMemory) {
  SetupHome home;
  fs::create_directories(home.dir());
  std::ofstream(home.store_path()) << std::string(4096, 'x');
  auto result = home.run();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(home.err().starts_with("plugin store unavailable, using memory: ")) << home.err();
  // One line break means one message, so neither the backup nor any later step reported a problem.
  EXPECT_EQ(std::count(home.err().begin(), home.err().end(), '\n'), 1) << home.err();
  EXPECT_TRUE(extensions::is_memory_plugin_store(home.store()));
  // The rotation reached the in-memory store; the file stays as it was.
  EXPECT_EQ(scalar(home.store(), kStoreEpochQuery), scalar(home.main(), kEpochQuery));
  EXPECT_EQ(fs::file_size(home.store_path()), 4096u);
  EXPECT_EQ(home.backup_files().size(), 1u);
}

// Without a backup the epoch must stay as it was, so the test fixes an epoch beforehand and
// expects the same one afterwards.
TEST(Setup, FailedStartupBackupIsReportedAndSkipsTheRotation) {
  SetupHome home;
  // The file is already at the current version, so no copy before migrating is attempted and the
  // start-up backup is the only one that can fail.
  home.write_db_at(38);
  std::string epoch_before;
  {
    auto conn = open_file(home.db_path());
    ASSERT_NE(conn, nullptr);
    // Gives the file an epoch now, so there is a known value to compare with after the run.
    auto epoch = extensions::ensure_workspace_epoch(*conn);
    ASSERT_TRUE(epoch);
    epoch_before = *epoch;
  }
  // A plain file where the folder should be: the backup cannot be written.
  std::ofstream(home.backups()) << "in the way";

  auto result = home.run();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(home.err().starts_with("startup backup failed: ")) << home.err();
  EXPECT_EQ(std::count(home.err().begin(), home.err().end(), '\n'), 1) << home.err();
  EXPECT_EQ(scalar(home.main(), kEpochQuery), epoch_before);
  // The store file is new in this run, so it received the workspace's epoch and was not rotated
  // either.
  EXPECT_EQ(scalar(home.store(), kStoreEpochQuery), epoch_before);
  // The failed backup did not cut the setup short: this state is registered all the same.
  EXPECT_NE(home.handle().try_state<McpCleanupState>(), nullptr);
}

// Version 26 needs a copy before migrating and also gets the start-up backup. Both write to the
// blocked folder, so both fail, yet the schema still reaches 38.
TEST(Setup, FailedPreMigrationCopyIsReportedAndTheFileStillMigrates) {
  SetupHome home;
  home.write_db_at(26);
  std::ofstream(home.backups()) << "in the way";
  auto result = home.run();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(home.err().starts_with("pre-migration backup failed: ")) << home.err();
  // The line break in the searched text shows that the second message starts on a line of its own,
  // after the first.
  EXPECT_NE(home.err().find("\nstartup backup failed: "), std::string::npos) << home.err();
  EXPECT_EQ(scalar(home.main(), "SELECT max(version) FROM schema_version"), "38");
}

// The sweep keeps every registered plugin (one listed twice) and drops the
// rest; the epoch check left a matching store alone.
TEST(Setup, PrunesTheSyncOutbox) {
  SetupHome home;
  home.write_db_at(38);
  {
    auto main = open_file(home.db_path());
    ASSERT_NE(main, nullptr);
    // Inserts 2005 rows with the default state and then one acknowledged row. In an empty table
    // they get the row ids 1 to 2005 and 2006.
    exec(*main,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2005) "
         "INSERT INTO sync_outbox (operation_id, event, object_type, occurred_at) "
         "SELECT 'pending:operation:' || i, 'relation.created', 'relation', 1 FROM n;"
         "INSERT INTO sync_outbox (operation_id, event, object_type, occurred_at, state, "
         "acknowledged_at) VALUES ('acked', 'relation.created', 'relation', 1, 'acked', 1)");
  }
  auto result = home.run();
  ASSERT_TRUE(result) << result.error().message;
  // The acknowledged row is gone, and of the 2005 others the newest 2000 remain: 2005 - 2000 = 5,
  // so ids 1 to 5 were dropped and the lowest one left is 6.
  EXPECT_EQ(db::testing::query(home.main(), "SELECT count(*), min(rowid), max(rowid) FROM sync_outbox"),
            (db::testing::Rows{{"2000", "6", "2005"}}));
}

// Builds a store with data for two plugins, of which only "kept" is in the registry, and closes
// both databases before the setup opens them.
TEST(Setup, SweepsUnregisteredPluginData) {
  SetupHome home;
  home.write_db_at(38);
  {
    auto main = open_file(home.db_path());
    ASSERT_NE(main, nullptr);
    auto epoch = extensions::ensure_workspace_epoch(*main);
    ASSERT_TRUE(epoch);
    // Two versions of the same plugin give two registry rows with one id, so the sweep has to cope
    // with a repeated id.
    for (const char* version : {"1.0.0", "2.0.0"}) {
      ASSERT_TRUE(main->execute(
          "INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest, state,"
          " installed_at, updated_at) VALUES ('kept', ?1, 'package', '/p', '{}', 'disabled', 1, 1)",
          {std::string_view(version)}));
    }
    auto store = extensions::open_plugin_store(home.store_path());
    ASSERT_TRUE(store);
    // Store and workspace get the same epoch. That way the data of "gone" can only disappear
    // through the sweep and not because the store belongs to another workspace.
    ASSERT_TRUE(extensions::write_store_meta(**store, "epoch", *epoch));
    // Writing values needs the store's current generation, so it is read just before.
    auto generation = extensions::get_store_generation(**store);
    ASSERT_TRUE(generation);
    for (const char* plugin : {"kept", "gone"}) {
      ASSERT_TRUE(extensions::set_store_values(**store, plugin, *generation, {{"k", "v"}}));
    }
  }
  auto result = home.run();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(home.err(), "");
  // The query runs on the store the setup registered. Any row left for "gone" would add a second
  // name to the result.
  EXPECT_EQ(column(home.store(), "SELECT DISTINCT plugin_id FROM plugin_store ORDER BY 1"),
            std::vector<std::string>{"kept"});
}

// A backup or restore killed mid-way leaves its partial file; the next start
// removes exactly those, and nothing that only looks like one.
TEST(Setup, RemovesTheLeftoversOfAnInterruptedBackupOrRestore) {
  // The backups folder is made by hand because the leftovers have to be there before the first
  // run.
  SetupHome home;
  fs::create_directories(home.backups());
  const auto touch = [](const fs::path& path) { std::ofstream(path) << "x"; };
  const std::string uuid = common::new_uuid_v4_text();
  std::string upper_uuid = uuid;
  std::transform(upper_uuid.begin(), upper_uuid.end(), upper_uuid.begin(), ::toupper);

  // The two names that must go: a restore's staging file beside the database and a backup's
  // partial file in the backups folder. Each belongs to its own folder and contains a lowercase
  // UUID.
  const fs::path staging = home.dir() / (".corvane.db.restore-" + uuid + ".staging");
  const fs::path partial = home.backups() / (".corvane-20260309-070503-" + uuid + ".db.partial");
  touch(staging);
  touch(partial);

  const fs::path target = home.dir() / "kept.txt";
  touch(target);
  // Each path misses the pattern in some way, such as a short date, an uppercase UUID, an extra
  // ending, the wrong folder, another database name or no leading dot. A looser match would delete
  // one of them.
  const std::vector<fs::path> look_alikes = {
      home.backups() / "notes.partial",
      home.backups() / (".corvane-2026-070503-" + uuid + ".db.partial"),
      home.backups() / (".corvane-20260309-070503-" + upper_uuid + ".db.partial"),
      home.backups() / (".corvane-20260309-070503-" + uuid + ".db.partial.old"),
      home.dir() / (".corvane-20260309-070503-" + uuid + ".db.partial"),  // not in backups
      home.backups() / (".corvane.db.restore-" + uuid + ".staging"),      // not beside the db
      home.dir() / (".notes.db.restore-" + uuid + ".staging"),
      home.dir() / ("corvane.db.restore-" + uuid + ".staging"),
  };
  for (const auto& path : look_alikes) touch(path);
  // The name fits but it is a symbolic link. Neither the link nor the file it points to may be
  // removed.
  const fs::path link =
      home.dir() / (".corvane.db.restore-" + common::new_uuid_v4_text() + ".staging");
  fs::create_symlink(target, link);
  // The name fits here too, but it is a folder, and only regular files are leftovers.
  const fs::path folder =
      home.backups() / (".corvane-20260309-070503-" + common::new_uuid_v4_text() + ".db.partial");
  fs::create_directory(folder);

  auto result = home.run();
  ASSERT_TRUE(result) << result.error().message;

  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(partial));
  for (const auto& path : look_alikes) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(folder));
  // The staging file is reported before the partial one, each on its own line with its full path.
  const std::string expected_err = "removed leftover file: " + staging.string() +
                                   "\nremoved leftover file: " + partial.string() + "\n";
  EXPECT_EQ(home.err().substr(0, expected_err.size()), expected_err);
  // Searches from the end of the two expected lines, so a third removal would be caught while
  // other messages may still follow.
  EXPECT_EQ(home.err().find("leftover", expected_err.size()), std::string::npos) << home.err();
}

// Each block is a start that has to return an error. The kind separates Fatal from Failed, and the
// states that are looked up must be absent.
TEST(Setup, FatalStartsRegisterNothing) {
  {
    // An empty data home makes the harness's path service report none at all, so the setup has no
    // folder to work in and stops without writing to stderr.
    auto handle = corvane::testing::make_handle("");
    ::testing::internal::CaptureStderr();
    auto result = setup_app(*handle);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, SetupError::Kind::Fatal);
    EXPECT_EQ(result.error().message, "no app data dir: unknown path");
  }
  {
    // The data home is a file: the folder cannot be created.
    db::testing::TempDir tmp;
    const fs::path file = tmp.path() / "home";
    std::ofstream(file) << "x";
    auto handle = corvane::testing::make_handle(file.string());
    auto result = setup_app(*handle);
    ASSERT_FALSE(result);
    // A folder that cannot be created is Failed, while the other three blocks expect Fatal.
    EXPECT_EQ(result.error().kind, SetupError::Kind::Failed);
    EXPECT_NE(result.error().message.find("(os error 20)"), std::string::npos) << result.error().message;
    EXPECT_EQ(handle->try_state<AppState>(), nullptr);
  }
  {
    // A data home whose name is not UTF-8: SQLite is never asked to open it.
    db::testing::TempDir tmp;
    // The byte 0xff never occurs in valid UTF-8, so this path cannot be turned into the text
    // SQLite needs.
    const fs::path home = tmp.path() / "bad\xff";
    auto handle = corvane::testing::make_handle(home.string());
    auto result = setup_app(*handle);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, SetupError::Kind::Fatal);
    EXPECT_EQ(result.error().message, "db path not utf8");
    EXPECT_FALSE(fs::exists(home / kAppIdentifier / "corvane.db"));
  }
  {
    SetupHome home;
    fs::create_directories(home.dir());
    // A damaged workspace file ends the start, unlike a damaged plugin store, which is replaced by
    // one in memory.
    std::ofstream(home.db_path()) << std::string(4096, 'x');
    auto result = home.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, SetupError::Kind::Fatal);
    EXPECT_TRUE(result.error().message.starts_with("failed to open database: ")) << result.error().message;
    // Neither the store file nor the backups folder exists, so the workspace is opened before
    // either of them is touched.
    EXPECT_FALSE(fs::exists(home.store_path()));
    EXPECT_FALSE(fs::exists(home.backups()));
    EXPECT_EQ(home.handle().try_state<AppState>(), nullptr);
    EXPECT_EQ(home.handle().try_state<PluginStore>(), nullptr);
  }
}

}  // namespace
}  // namespace corvane::app
