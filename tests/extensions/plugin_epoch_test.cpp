/*
 * Checks how two databases, the workspace and the plugin store, notice that one of them has been
 * put back to an older state. Each holds an epoch: the workspace in sync_state, the store in
 * plugin_store_meta. A start compares them, and a difference empties the store and gives it a new
 * generation, so a writer still holding the old generation is refused. The same start then removes
 * stored data whose plugin has no registry row. The tests drive these steps singly and through
 * whole starts, with files.reopen() standing for a restart, and also make each step fail to see
 * what is left behind.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/uuid.h"
#include "extensions/plugin_store.h"
#include "extensions/plugin_store_fixture.h"
#include "sync/journal.h"

namespace corvane::extensions {
namespace {

using testing::exec;
using testing::register_plugin;
using testing::scalar;

class PluginEpoch : public ::testing::Test {
 protected:
  // Reads the row directly, because ensure_workspace_epoch would create a missing one and hide its
  // absence.
  std::string workspace_epoch() {
    return scalar(*files.main, "SELECT value FROM sync_state WHERE key = 'workspace_epoch'");
  }
  std::string meta(const char* key) {
    return scalar(*files.store,
                  std::string("SELECT value FROM plugin_store_meta WHERE key = '") + key + "'");
  }
  std::string generation() {
    auto g = get_store_generation(*files.store);
    EXPECT_TRUE(g);
    return g ? *g : std::string();
  }
  // Fetches the generation anew for each write, so a reset earlier in the test does not make this
  // write stale. Tests of a refused write call set_store_values themselves with a saved
  // generation.
  void put(std::string_view plugin, std::string key, std::string value) {
    auto r = set_store_values(*files.store, plugin, generation(),
                              {{std::move(key), std::move(value)}});
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // Joins both tables because a plugin can have a usage row and no values. UNION drops the
  // duplicate when it has both, and the order is by byte, so "P2" comes before "p1".
  std::vector<std::string> stored_plugins() {
    return db::testing::column(*files.store,
                               "SELECT plugin_id FROM plugin_store_usage UNION "
                               "SELECT plugin_id FROM plugin_store ORDER BY 1");
  }
  // The setup step's part: returns what it wrote to stderr.
  std::string start_up() {
    ::testing::internal::CaptureStderr();
    // The store goes in as the pointer itself, not dereferenced, since a failed epoch check
    // replaces it with an in-memory connection. After this call files.store may therefore be a
    // different database.
    run_plugin_store_startup_checks(*files.main, files.store, files.dir.path());
    return ::testing::internal::GetCapturedStderr();
  }
  // Makes every write of plugin_store_meta on this store connection fail.
  void refuse_meta_writes() {
    // Temporary triggers belong to the connection, so files.reopen() removes them. RAISE(ABORT)
    // undoes the failing statement but leaves an open transaction open, so the code under test has
    // to roll back by itself.
    exec(*files.store,
         "CREATE TEMP TRIGGER refuse_meta_insert BEFORE INSERT ON plugin_store_meta "
         "BEGIN SELECT RAISE(ABORT, 'meta refused'); END;"
         "CREATE TEMP TRIGGER refuse_meta_update BEFORE UPDATE ON plugin_store_meta "
         "BEGIN SELECT RAISE(ABORT, 'meta refused'); END;");
  }

  testing::StoreFiles files;
};

TEST_F(PluginEpoch, WorkspaceEpochIsCreatedOnceAndAStoredValueIsKeptAsItIs) {
  auto first = ensure_workspace_epoch(*files.main);
  ASSERT_TRUE(first);
  EXPECT_TRUE(common::is_canonical_uuid_text(*first));
  EXPECT_EQ(workspace_epoch(), *first);
  EXPECT_EQ(ensure_workspace_epoch(*files.main).value_or(""), *first);

  // An existing value is returned without checking its form; replacing it would make the epochs
  // differ and empty the store at the next start.
  ASSERT_TRUE(sync::set_sync_state(*files.main, "workspace_epoch", "not a uuid"));
  EXPECT_EQ(ensure_workspace_epoch(*files.main).value_or(""), "not a uuid");
}

TEST_F(PluginEpoch, StoreEpochCheckResetsOnlyWhenTheEpochsDiffer) {
  register_plugin(*files.main, "p");
  put("p", "k", "v");
  const std::string gen = generation();

  // No "epoch" row yet: reset to the given epoch.
  auto reset = check_plugin_store_epoch(*files.store, "w1");
  // The result has two levels: the outer one says whether the check ran, the inner bool whether it
  // reset the store.
  ASSERT_TRUE(reset);
  EXPECT_TRUE(*reset);
  EXPECT_EQ(meta("epoch"), "w1");
  EXPECT_NE(generation(), gen);
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{});

  put("p", "k", "v");
  const std::string kept_gen = generation();
  auto same = check_plugin_store_epoch(*files.store, "w1");
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_EQ(generation(), kept_gen);
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{"p"});

  auto differ = check_plugin_store_epoch(*files.store, "w2");
  ASSERT_TRUE(differ);
  EXPECT_TRUE(*differ);
  EXPECT_EQ(meta("epoch"), "w2");
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{});
}

TEST_F(PluginEpoch, ResetWithoutEpochEmptiesAndRefusesTheOldGeneration) {
  put("p", "k", "v");
  ASSERT_TRUE(write_store_meta(*files.store, "epoch", "e"));
  const std::string old = generation();

  // Without an epoch the "epoch" row stays "e", while the generation is replaced and both data
  // tables are emptied.
  ASSERT_TRUE(reset_plugin_store(*files.store, std::nullopt));
  EXPECT_EQ(meta("epoch"), "e");
  EXPECT_EQ(scalar(*files.store, "SELECT count(*) FROM plugin_store"), "0");
  EXPECT_EQ(scalar(*files.store, "SELECT count(*) FROM plugin_store_usage"), "0");
  const std::string fresh = meta("generation");
  EXPECT_TRUE(common::is_canonical_uuid_text(fresh));
  EXPECT_NE(fresh, old);

  auto refused = set_store_values(*files.store, "p", old, {{"k", "v"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "the plugin store was reset (a backup was restored); reload Corvane");
  EXPECT_TRUE(set_store_values(*files.store, "p", fresh, {{"k", "v"}}));
}

// The reset is one transaction: when its meta write is refused, the deleted rows and the old
// generation come back. The last check matters because a transaction left open would make a later
// BEGIN on this connection fail.
TEST_F(PluginEpoch, AFailedResetLeavesTheStoreAsItWas) {
  put("p", "k", "v");
  const std::string gen = generation();
  refuse_meta_writes();
  auto r = reset_plugin_store(*files.store, "e");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "meta refused");
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{"p"});
  EXPECT_EQ(meta("generation"), gen);
  EXPECT_FALSE(files.store->in_transaction());
}

TEST_F(PluginEpoch, RotationMovesBothEpochsAndNothingElse) {
  register_plugin(*files.main, "p");
  EXPECT_EQ(start_up(), "");
  put("p", "k", "v");
  const std::string gen = generation();
  const std::string before = workspace_epoch();

  // Unlike a reset, a rotation keeps the generation, so pages already open can go on writing with
  // the one they hold.
  ASSERT_TRUE(rotate_workspace_epoch(*files.main, *files.store));
  EXPECT_NE(workspace_epoch(), before);
  EXPECT_TRUE(common::is_canonical_uuid_text(workspace_epoch()));
  EXPECT_EQ(meta("epoch"), workspace_epoch());
  EXPECT_EQ(generation(), gen);
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{"p"});

  // The workspace write fails first: the store is not touched.
  auto bare = testing::must(sqlite::Connection::open(":memory:"));
  const std::string store_epoch = meta("epoch");
  auto no_table = rotate_workspace_epoch(*bare, *files.store);
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error().to_string(), "no such table: sync_state");
  EXPECT_EQ(meta("epoch"), store_epoch);

  // The store write fails second: the workspace keeps its new epoch, and the
  // next start sees the difference and resets.
  refuse_meta_writes();
  auto half = rotate_workspace_epoch(*files.main, *files.store);
  ASSERT_FALSE(half);
  // Before the call both sides held store_epoch, so this difference shows that the workspace write
  // was committed on its own and not undone by the store's failure.
  EXPECT_NE(workspace_epoch(), store_epoch);
  EXPECT_EQ(meta("epoch"), store_epoch);
  // Reopening also drops the refusing triggers, without which the reset at this start could not
  // write its meta rows.
  files.reopen();
  EXPECT_EQ(start_up(), "");
  EXPECT_EQ(meta("epoch"), workspace_epoch());
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{});
}

// The life of the two epochs across starts, backups and an older copy of
// corvane.db put in place while the program was closed.
TEST_F(PluginEpoch, StartsKeepDataUntilAnOlderWorkspaceComesBack) {
  register_plugin(*files.main, "p");
  EXPECT_EQ(start_up(), "");
  const std::string first = workspace_epoch();
  EXPECT_TRUE(common::is_canonical_uuid_text(first));
  EXPECT_EQ(meta("epoch"), first);
  EXPECT_TRUE(common::is_canonical_uuid_text(meta("generation")));

  // A backup is written, then the epochs rotate.
  const auto backup = files.dir.path() / "backup.db";
  // The copy carries the first epoch and the registration of "p". It has to be made before the
  // rotation, or the restored file would match the store and nothing would be reset.
  exec(*files.main, "VACUUM INTO '" + backup.string() + "'");
  ASSERT_TRUE(rotate_workspace_epoch(*files.main, *files.store));
  EXPECT_NE(workspace_epoch(), first);
  put("p", "k", "kept");
  const std::string gen = generation();

  files.reopen();
  EXPECT_EQ(start_up(), "");
  EXPECT_EQ(generation(), gen);
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{"p"});

  // Both connections are closed before the file is replaced, since overwriting a SQLite database
  // under an open connection can corrupt it.
  files.store.reset();
  files.main.reset();
  std::filesystem::copy_file(backup, files.main_path(),
                             std::filesystem::copy_options::overwrite_existing);
  files.reopen();
  EXPECT_EQ(start_up(), "");
  EXPECT_EQ(workspace_epoch(), first);
  EXPECT_EQ(meta("epoch"), first);
  // "p" is registered in the restored copy too, so it was the epoch check that emptied the store,
  // not the sweep: the workspace is back at the first epoch while the store held the rotated one.
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{});
  auto refused = set_store_values(*files.store, "p", gen, {{"k", "stale page"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreError::Kind::StaleGeneration);
}

TEST_F(PluginEpoch, SweepRemovesTheDataOfUnregisteredPlugins) {
  register_plugin(*files.main, "p1", "1.0.0", "disabled");
  register_plugin(*files.main, "p1", "2.0.0", "failed");
  register_plugin(*files.main, "P2", "1.0.0", "active");
  // This first start sets matching epochs, so the next one does not reset the store and whatever
  // disappears was removed by the sweep.
  EXPECT_EQ(start_up(), "");
  put("p1", "k", "v");
  put("p2", "k", "v");  // differs from the registered id only in case
  put("P2", "k", "v");
  ASSERT_TRUE(set_store_values(*files.store, "p3", generation(), {}));  // a usage row of 0 bytes
  const std::string gen = generation();

  files.reopen();
  EXPECT_EQ(start_up(), "");
  // Any registry row keeps the data, whatever its state: "p1" has just a disabled and a failed
  // version. "p2" goes because ids are compared with case, and "p3" goes although it had no
  // values.
  EXPECT_EQ(stored_plugins(), (std::vector<std::string>{"P2", "p1"}));
  EXPECT_EQ(generation(), gen);

  // Purging one plugin does not look at the registry: "p1" is still registered here. Neither this
  // nor the sweep changes the generation, so other plugins' open pages keep working.
  ASSERT_TRUE(purge_plugin_store(*files.store, "p1"));
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{"P2"});
  ASSERT_TRUE(purge_unregistered_plugin_stores(*files.store, {}));
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{});
  EXPECT_EQ(generation(), gen);
}

TEST_F(PluginEpoch, AnUnreadableRegistrySkipsTheSweep) {
  EXPECT_EQ(start_up(), "");
  put("gone", "k", "v");
  exec(*files.main, "DROP TABLE plugin_registry");
  // An unreadable registry must not count as an empty one, which would delete the data of each
  // plugin. "gone" has no row, so a sweep that ran would have removed it.
  EXPECT_EQ(start_up(),
            "plugin store sweep skipped: no such table: plugin_registry\n"
            "plugin files sweep skipped: no such table: plugin_registry\n");
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{"gone"});
}

TEST_F(PluginEpoch, AFailedEpochCheckRunsOnMemoryAndLeavesTheFileAlone) {
  register_plugin(*files.main, "p");
  EXPECT_EQ(start_up(), "");
  put("p", "k", "on disk");
  exec(*files.main, "DROP TABLE sync_state");

  EXPECT_EQ(start_up(),
            "plugin store unusable (epoch check failed: no such table: sync_state); using an "
            "empty in-memory store\n");
  EXPECT_TRUE(is_memory_plugin_store(*files.store));
  EXPECT_EQ(stored_plugins(), std::vector<std::string>{});

  // Opens the file again by its path, because files.store is now the in-memory database and says
  // nothing about what is on disk.
  auto file = testing::must(open_plugin_store(files.store_path()));
  EXPECT_EQ(scalar(*file, "SELECT value FROM plugin_store WHERE plugin_id = 'p'"), "on disk");
}

TEST_F(PluginEpoch, AnUnopenableFileFallsBackToMemory) {
  ::testing::internal::CaptureStderr();
  // SQLite creates a missing file but not a missing folder, so this open fails.
  auto conn = open_plugin_store_or_memory(files.dir.path() / "no-such-folder" / "plugin-store.db");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "plugin store unavailable, using memory: unable to open database file\n");
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(is_memory_plugin_store(*conn));
  // The query succeeding shows that the in-memory store has its tables; it starts with no epoch or
  // generation row.
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM plugin_store_meta"), "0");
}

}  // namespace
}  // namespace corvane::extensions
