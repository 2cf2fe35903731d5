/*
 * Drives the plugin store commands through the dispatcher, with JSON payloads in and JSON or error
 * text out. The fixture hands a workspace database and a store database to the states that the
 * commands use, so a test can also lock a connection and change or inspect the data directly.
 * Writes must carry the current generation, while reads need none. The tests cover a normal round
 * trip, refused calls, a restore that makes an old generation stale, and a store that lives only
 * in memory.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "extensions/plugin_store.h"
#include "extensions/plugin_store_fixture.h"

namespace corvane::extensions {
namespace {

using corvane::testing::call;

class PluginStoreCommands : public ::testing::Test {
 protected:
  PluginStoreCommands() {
    // Must come before the moves below, since files.main is handed over to the AppState and is not
    // usable afterwards. The same goes for files.store.
    testing::register_plugin(*files.main, "demo");
    state = std::make_shared<app::AppState>(std::move(files.main));
    store = std::make_shared<app::PluginStore>(std::move(files.store));
    handle->manage(state);
    handle->manage(store);
  }

  // Returns the command's JSON result, which is "null" when there is nothing to return, or a text
  // starting with "error: ".
  std::string run(const std::string& name, const std::string& payload) {
    return call(*handle, name, payload);
  }
  // The current generation as its JSON string literal.
  std::string generation() { return run("plugin_store_generation", "{}"); }

  // Declared first and so destroyed last: the handle and both states let go of their connections
  // before the temporary folder goes away.
  testing::StoreFiles files;
  std::unique_ptr<app::AppHandle> handle = corvane::testing::make_handle();
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<app::PluginStore> store;
};

TEST_F(PluginStoreCommands, RoundTripThroughTheDispatcher) {
  const std::string gen = generation();
  // The quotes are part of the value, which is why the payloads below splice gen in without adding
  // their own.
  ASSERT_EQ(gen.front(), '"');
  EXPECT_EQ(generation(), gen);

  EXPECT_EQ(run("plugin_store_set_many",
                R"({"pluginId":"demo","generation":)" + gen +
                    R"(,"entries":[["a","1"],["ab","2"],["abc","3"],["aB","4"],["z",""]]})"),
            "null");
  // Answers follow the positions of the request: an unknown key gives null and a repeated key is
  // answered twice.
  EXPECT_EQ(run("plugin_store_get_many", R"({"pluginId":"demo","keys":["a","nope","a"]})"),
            R"(["1",null,"1"])");
  EXPECT_EQ(run("plugin_store_get_many", R"({"pluginId":"demo","keys":[]})"), "[]");
  // Keys come back in byte order, where 'B' sorts before 'b', so aB precedes ab. z is listed
  // although its value is empty.
  EXPECT_EQ(run("plugin_store_keys", R"({"pluginId":"demo","prefix":""})"),
            R"(["a","aB","ab","abc","z"])");
  // Matching is case-sensitive: ab and abc go, aB stays, and the result is the number of deleted
  // keys.
  EXPECT_EQ(run("plugin_store_delete_prefix",
                R"({"pluginId":"demo","generation":)" + gen + R"(,"prefix":"ab"})"),
            "2");
  // Deleting a key that does not exist is no error.
  EXPECT_EQ(run("plugin_store_delete_many",
                R"({"pluginId":"demo","generation":)" + gen + R"(,"keys":["z","missing"]})"),
            "null");
  EXPECT_EQ(run("plugin_store_keys", R"({"pluginId":"demo","prefix":"a"})"), R"(["a","aB"])");
  auto conn = store->db.lock();
  // Usage counts the bytes of key and value. What remains is a with "1", 2 bytes, and aB with "4",
  // 3 bytes.
  EXPECT_EQ(store_usage_bytes(**conn, "demo").value_or(-1), 2 + 3);
}

TEST_F(PluginStoreCommands, RefusalsAndArgumentErrors) {
  {
    // Data kept under an unregistered id does not make it registered.
    auto conn = store->db.lock();
    // The inner block gives the lock back before generation() runs a command on the store.
    db::testing::exec(**conn, "INSERT INTO plugin_store VALUES ('ghost', 'k', 'v')");
  }
  const std::string gen = generation();
  const std::string not_registered = "error: plugin ghost is not registered";
  // The expected text is the whole answer, so a change of wording in a message fails its case.
  struct Case {
    const char* command;
    std::string payload;
    std::string expected;
  };
  // The cases also fix the order of checks. Empty entries or keys do not spare an unregistered
  // plugin its refusal, and an empty prefix is reported even though the generation "stale" is
  // wrong too. Ids are case-sensitive, so Demo is not demo.
  const Case cases[] = {
      {"plugin_store_get_many", R"({"pluginId":"ghost","keys":["k"]})", not_registered},
      {"plugin_store_keys", R"({"pluginId":"ghost","prefix":""})", not_registered},
      {"plugin_store_set_many", R"({"pluginId":"ghost","generation":)" + gen + R"(,"entries":[]})",
       not_registered},
      {"plugin_store_delete_many", R"({"pluginId":"ghost","generation":)" + gen + R"(,"keys":[]})",
       not_registered},
      {"plugin_store_delete_prefix",
       R"({"pluginId":"ghost","generation":)" + gen + R"(,"prefix":"k"})", not_registered},
      {"plugin_store_keys", R"({"pluginId":"Demo","prefix":""})",
       "error: plugin Demo is not registered"},
      {"plugin_store_delete_prefix", R"({"pluginId":"demo","generation":"stale","prefix":""})",
       "error: deletePrefix needs a non-empty prefix"},
      {"plugin_store_delete_prefix", R"({"pluginId":"demo","generation":"stale","prefix":"k"})",
       "error: the plugin store was reset (a backup was restored); reload Corvane"},
      {"plugin_store_delete_prefix", R"({"pluginId":"demo","generation":7,"prefix":"k"})",
       "error: invalid args `generation` for command `plugin_store_delete_prefix`: invalid type: "
       "integer `7`, expected a string"},
      {"plugin_store_keys", R"({"pluginId":"demo"})",
       "error: invalid args `prefix` for command `plugin_store_keys`: command plugin_store_keys "
       "missing required key prefix"},
      {"plugin_store_set_many", R"({"pluginId":"demo","generation":)" + gen + R"(,"entries":{}})",
       "error: invalid args `entries` for command `plugin_store_set_many`: invalid type: map, "
       "expected a sequence"},
      {"plugin_store_set_many",
       R"({"pluginId":"demo","generation":)" + gen + R"(,"entries":[["k"]]})",
       "error: invalid args `entries` for command `plugin_store_set_many`: invalid length 1, "
       "expected a tuple of size 2"},
      {"plugin_store_set_many",
       R"({"pluginId":"demo","generation":)" + gen + R"(,"entries":[["k","v","w"]]})",
       "error: invalid args `entries` for command `plugin_store_set_many`: invalid length 3, "
       "expected fewer elements in array"},
      {"plugin_store_set_many",
       R"({"pluginId":"demo","generation":)" + gen + R"(,"entries":[["k",1]]})",
       "error: invalid args `entries` for command `plugin_store_set_many`: invalid type: "
       "integer `1`, expected a string"},
      {"plugin_store_set_many",
       R"({"pluginId":"demo","generation":)" + gen + R"(,"entries":[{"k":"v"}]})",
       "error: invalid args `entries` for command `plugin_store_set_many`: invalid type: map, "
       "expected a tuple of size 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.command, c.payload), c.expected) << c.command << " " << c.payload;
  }
  auto conn = store->db.lock();
  // Still zero: neither the refused commands nor the row inserted directly for ghost left a usage
  // record.
  EXPECT_EQ(db::testing::scalar(**conn, "SELECT count(*) FROM plugin_store_usage"), "0");
}

// What the restore of a backup does to the store, seen by a page that keeps
// the generation it had before.
TEST_F(PluginStoreCommands, AWriteWithTheGenerationFromBeforeARestoreIsRefused) {
  const std::string before = generation();
  ASSERT_EQ(run("plugin_store_set_many",
                R"({"pluginId":"demo","generation":)" + before + R"(,"entries":[["k","v"]]})"),
            "null");
  {
    // Both connections are locked because the epoch is rotated across the two databases. The block
    // ends before the next command needs them.
    auto main = state->db.lock();
    auto conn = store->db.lock();
    ASSERT_TRUE(reset_plugin_store(**conn, std::nullopt));
    ASSERT_TRUE(rotate_workspace_epoch(**main, **conn));
  }
  // Reading needs no generation, so a page from before the restore is not refused here; it just
  // finds the store empty.
  EXPECT_EQ(run("plugin_store_get_many", R"({"pluginId":"demo","keys":["k"]})"), "[null]");
  EXPECT_EQ(run("plugin_store_keys", R"({"pluginId":"demo","prefix":""})"), "[]");
  EXPECT_EQ(run("plugin_store_set_many",
                R"({"pluginId":"demo","generation":)" + before + R"(,"entries":[["k","old"]]})"),
            "error: the plugin store was reset (a backup was restored); reload Corvane");
  // Fetching the generation again is what lets the page write. The final read gives "new", so the
  // refused "old" was never stored.
  const std::string after = generation();
  EXPECT_NE(after, before);
  EXPECT_EQ(run("plugin_store_set_many",
                R"({"pluginId":"demo","generation":)" + after + R"(,"entries":[["k","new"]]})"),
            "null");
  EXPECT_EQ(run("plugin_store_get_many", R"({"pluginId":"demo","keys":["k"]})"), R"(["new"])");
}

TEST_F(PluginStoreCommands, OnTheMemoryFallbackWritesAreNotReportedAsSaved) {
  {
    auto conn = store->db.lock();
    ::testing::internal::CaptureStderr();
    // Takes the owning pointer, *conn, and not the connection, **conn, because the connection
    // itself is replaced. The commands then meet the memory store through the same state.
    use_memory_plugin_store(*conn, "reset after restore failed: disk I/O error");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "plugin store unusable (reset after restore failed: disk I/O error); using an empty "
              "in-memory store\n");
  }
  // Read after the swap, so the refusals below are due to the memory store and not to a stale
  // generation.
  const std::string gen = generation();
  const std::string refused = std::string("error: ") + kStoreNotPersistentText;
  EXPECT_EQ(run("plugin_store_set_many",
                R"({"pluginId":"demo","generation":)" + gen + R"(,"entries":[["k","v"]]})"),
            refused);
  EXPECT_EQ(run("plugin_store_delete_many",
                R"({"pluginId":"demo","generation":)" + gen + R"(,"keys":["k"]})"),
            refused);
  EXPECT_EQ(run("plugin_store_delete_prefix",
                R"({"pluginId":"demo","generation":)" + gen + R"(,"prefix":"k"})"),
            refused);
  // Reads still work on the fallback. The plugin stays registered because its row is in the
  // workspace database, which the swap leaves alone.
  EXPECT_EQ(run("plugin_store_get_many", R"({"pluginId":"demo","keys":["k"]})"), "[null]");
}

}  // namespace
}  // namespace corvane::extensions
