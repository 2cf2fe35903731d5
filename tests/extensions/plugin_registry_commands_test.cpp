/*
 * Runs the plugin registry commands against a test home and reads the results back from their JSON
 * answers, from SQL and from disk. A version is registered by upsert, starts disabled and
 * unverified, and has to be trusted before it can be made active here; activating it disables the
 * other version. Helpers write to the same database directly, to plant times and rows that the
 * commands would not produce. The removal tests check which folders are deleted, which are kept
 * with a message on stderr, and when the plugin's stored data is purged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extensions/plugin_home_fixture.h"
#include "extensions/plugin_registry.h"
#include "extensions/plugin_registry_rows.h"
#include "extensions/plugin_store.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;
using testing::PluginHome;

constexpr const char* kPrefix = "error: Invalid parameter name: ";

// verified is sent as true, yet the stored row must say false.
json::Object upsert_args(const std::string& id, const std::string& version, const std::string& manifest,
                         const std::string& source = "package", const std::string& path = "/p") {
  return json::Object{{"pluginId", id},         {"version", version},   {"source", source},
                      {"installPath", path},    {"manifest", manifest}, {"verified", true}};
}

// Pastes the values in without escaping, so they must not hold quotes or backslashes.
std::string ver_manifest(const std::string& id, const std::string& version) {
  return R"({"id":")" + id + R"(","version":")" + version + R"("})";
}

// The row as the commands answer it, without its times.
std::string row_text(const std::string& answer) {
  // An error answer is not a JSON object and comes back unchanged, so a failed comparison shows
  // it.
  auto v = json::parse(answer);
  if (!v || !v->is_object()) return answer;
  json::Object o = v->as_object();
  o.erase("installed_at");
  o.erase("updated_at");
  return json::write(json::Value(std::move(o)));
}

struct ExtensionsPluginRegistry : ::testing::Test {
  PluginHome home;
  std::string upsert(json::Object args) { return home.call("upsert_plugin_registry", std::move(args)); }
  std::string state(const std::string& id, const std::string& version, const std::string& s,
                    json::Value last_error = nullptr) {
    return home.call("set_plugin_registry_state", json::Object{{"pluginId", id},
                                                               {"version", version},
                                                               {"pluginState", s},
                                                               {"lastError", std::move(last_error)}});
  }
  // Calls the function directly rather than a command. The ASSERT ends just this helper, not the
  // test that called it.
  void trust(const std::string& id, const std::string& version) {
    ASSERT_TRUE(set_plugin_user_trusted(home.db(), id, version));
  }
  void testing_exec(const std::string& sql) { ASSERT_TRUE(home.db().execute_batch(sql)); }
  // The query must return a row with an integer in its first column, since the result is
  // dereferenced right away.
  std::int64_t scalar(const std::string& sql) {
    return *home.db().query_row(sql, {}, [](const sqlite::Row& r) { return r.get_int(0); });
  }
};

TEST_F(ExtensionsPluginRegistry, UpsertRefusals) {
  struct Case {
    json::Object args;
    std::string answer;
  };
  // Id and version must equal the manifest's exactly: " demo" is not trimmed to match demo, and
  // the number 1 does not match the string "1". Ids, versions and paths made of blanks are refused
  // like missing ones.
  std::vector<Case> cases = {
      {upsert_args(" ", "1", ver_manifest(" ", "1")), std::string(kPrefix) + "plugin id and version are required"},
      {upsert_args("demo", "\t", ver_manifest("demo", "\t")),
       std::string(kPrefix) + "plugin id and version are required"},
      {upsert_args("demo", "1", ver_manifest("demo", "1"), "Package"), std::string(kPrefix) + "invalid plugin source"},
      {upsert_args("demo", "1", "{"), std::string(kPrefix) + "plugin manifest must be valid JSON"},
      {upsert_args(" demo", "1", ver_manifest("demo", "1")),
       std::string(kPrefix) + "plugin manifest id and version must match registry key"},
      {upsert_args("demo", "1", R"({"id":"demo","version":1})"),
       std::string(kPrefix) + "plugin manifest id and version must match registry key"},
      {upsert_args("demo", "1", R"(["demo","1"])"),
       std::string(kPrefix) + "plugin manifest id and version must match registry key"},
      {upsert_args("demo", "1", ver_manifest("demo", "1"), "package", "  "),
       std::string(kPrefix) + "plugin install path is required"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upsert(c.args), c.answer) << json::write(json::Value(c.args));
  }
  json::Object no_verified = upsert_args("demo", "1", ver_manifest("demo", "1"));
  // A missing argument gets the wording for bad arguments, not the prefix that the command's own
  // refusals carry.
  no_verified.erase("verified");
  EXPECT_EQ(upsert(no_verified),
            "error: invalid args `verified` for command `upsert_plugin_registry`: command upsert_plugin_registry "
            "missing required key verified");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM plugin_registry"), 0);
}

TEST_F(ExtensionsPluginRegistry, UpsertStoresUnverifiedAndReRegisteringResetsTrust) {
  // The space and the order of the keys show that the manifest is kept as the text given, not
  // parsed and written again.
  const std::string m = R"({"version":"1.0.0", "id":"demo"})";
  EXPECT_EQ(row_text(upsert(upsert_args("demo", "1.0.0", m))),
            R"({"plugin_id":"demo","version":"1.0.0","source":"package","install_path":"/p","manifest":)" +
                json::quote(m) +
                R"(,"verified":false,"user_trusted":false,"state":"disabled","last_error":null})");
  trust("demo", "1.0.0");
  // The trust set just before is what allows this. The note is there to see whether registering
  // again keeps it.
  EXPECT_NE(state("demo", "1.0.0", "active", "note").find("\"state\":\"active\""), std::string::npos);
  // The clock would not give 7, so finding it later means that the first install time was kept.
  testing_exec("UPDATE plugin_registry SET installed_at = 7");

  // Registering the active version again: its files changed, so it is untrusted and no longer runs.
  auto again = json::parse(upsert(upsert_args("demo", "1.0.0", m, "builtin", "/q")));
  ASSERT_TRUE(again);
  // Registering again replaces source and path and withdraws trust and the active state, but keeps
  // last_error and installed_at.
  EXPECT_EQ(again->find("state")->as_string(), "disabled");
  EXPECT_EQ(again->find("user_trusted")->as_bool(), false);
  EXPECT_EQ(again->find("last_error")->as_string(), "note");
  EXPECT_EQ(again->find("installed_at")->as_int(), 7);
  EXPECT_EQ(again->find("source")->as_string(), "builtin");
  EXPECT_EQ(again->find("install_path")->as_string(), "/q");

  // A failed row keeps its state.
  EXPECT_NE(state("demo", "1.0.0", "failed").find("\"state\":\"failed\""), std::string::npos);
  // Registering turns active into disabled, but failed stays. The row was untrusted when it was
  // set to failed, so the trust rule applies to active and not to failed.
  EXPECT_NE(upsert(upsert_args("demo", "1.0.0", m)).find("\"state\":\"failed\""), std::string::npos);
}

TEST_F(ExtensionsPluginRegistry, States) {
  for (const char* v : {"1.0.0", "2.0.0"}) upsert(upsert_args("demo", v, ver_manifest("demo", v)));
  EXPECT_EQ(state("demo", "1.0.0", "Active"), std::string(kPrefix) + "invalid plugin registry state: Active");
  EXPECT_EQ(state("demo", "1.0.0", "active"),
            std::string(kPrefix) + "a plugin artifact must be signature-verified or user-trusted to be active");
  EXPECT_EQ(state("demo", "9.9.9", "disabled"), "error: Query returned no rows");
  // The missing row is noticed before trust is checked, or this would give the answer about trust.
  EXPECT_EQ(state("demo", "9.9.9", "active"), "error: Query returned no rows");
  trust("demo", "1.0.0");
  trust("demo", "2.0.0");
  EXPECT_NE(state("demo", "1.0.0", "active").find("\"state\":\"active\""), std::string::npos);
  // Setting the time back to 1 makes a later update show as greater than 1, with no need to wait
  // for the clock.
  testing_exec("UPDATE plugin_registry SET updated_at = 1");

  EXPECT_NE(state("demo", "2.0.0", "active").find("\"state\":\"active\""), std::string::npos);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM plugin_registry WHERE state = 'active'"), 1);
  // Activating 2.0.0 disabled 1.0.0 in the same call and renewed its time. The query also asks for
  // the disabled state, so it checks both at once.
  EXPECT_GT(scalar("SELECT updated_at FROM plugin_registry WHERE version = '1.0.0' AND state = 'disabled'"), 1);
  testing_exec("UPDATE plugin_registry SET updated_at = 1");
  // Activating the version that is already active is allowed and still renews its time.
  EXPECT_NE(state("demo", "2.0.0", "active").find("\"state\":\"active\""), std::string::npos);
  EXPECT_GT(scalar("SELECT updated_at FROM plugin_registry WHERE version = '2.0.0'"), 1);

  // The second update of an activation fails: nothing changes, 2.0.0 stays the active one.
  testing_exec("CREATE TRIGGER refuse_activation BEFORE UPDATE ON plugin_registry "
               "WHEN NEW.state = 'active' AND NEW.version = '1.0.0' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(state("demo", "1.0.0", "active"), "error: refused");
  // If the two updates did not share a transaction, 2.0.0 would be left disabled here and no
  // version would be active.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM plugin_registry WHERE version = '2.0.0' AND state = 'active'"), 1);
  EXPECT_EQ(scalar("SELECT updated_at FROM plugin_registry WHERE version = '1.0.0'"), 1);
}

TEST_F(ExtensionsPluginRegistry, TrustSetsOnlyTheFlagAndTheTime) {
  upsert(upsert_args("demo", "1.0.0", ver_manifest("demo", "1.0.0")));
  upsert(upsert_args("demo", "2.0.0", ver_manifest("demo", "2.0.0")));
  testing_exec("UPDATE plugin_registry SET updated_at = 1, verified = 0");
  auto missing = set_plugin_user_trusted(home.db(), "demo", "9.9.9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Query returned no rows");

  auto row = set_plugin_user_trusted(home.db(), "demo", "1.0.0");
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->user_trusted);
  EXPECT_FALSE(row->verified);
  EXPECT_EQ(row->state, "disabled");
  EXPECT_GT(row->updated_at, 1);
  // One sum checks two columns: trust 0 plus time 1 gives 1, and setting the flag or renewing the
  // time would make it larger.
  EXPECT_EQ(scalar("SELECT user_trusted + updated_at FROM plugin_registry WHERE version = '2.0.0'"), 1);
}

TEST_F(ExtensionsPluginRegistry, ListingOrder) {
  upsert(upsert_args("b", "1.9.0", ver_manifest("b", "1.9.0")));
  upsert(upsert_args("b", "1.10.0", ver_manifest("b", "1.10.0")));
  upsert(upsert_args("a", "1", ver_manifest("a", "1")));
  testing_exec("UPDATE plugin_registry SET installed_at = 5");
  auto list = json::parse(home.call("list_plugin_registry"));
  ASSERT_TRUE(list && list->is_array());
  std::vector<std::string> order;
  for (const auto& row : list->as_array()) {
    order.push_back(row.find("plugin_id")->as_string() + "@" + row.find("version")->as_string());
  }
  // Installed in the same millisecond: descending byte order of version.
  EXPECT_EQ(order, (std::vector<std::string>{"a@1", "b@1.9.0", "b@1.10.0"}));
}

TEST_F(ExtensionsPluginRegistry, RemoveDeletesPackageFoldersKeepsLocalFilesAndPurgesTheStore) {
  const std::string one = home.install_and_register("demo", "1.0.0");
  const std::string two = home.install_and_register("demo", "2.0.0");
  const fs::path local = home.dir.path() / "dev-demo";
  fs::create_directories(local);
  // A local-file row points at a folder that removal must leave alone, unlike the package folders.
  upsert(upsert_args("demo", "0.0.1", ver_manifest("demo", "0.0.1"), "local-file", local.string()));
  // Written with SQL because the command refuses a blank path.
  testing_exec("INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest, installed_at,"
               " updated_at) VALUES ('demo', '0.0.2', 'package', ' ', '{}', 1, 1)");
  upsert(upsert_args("demo", "0.0.3", ver_manifest("demo", "0.0.3"), "package",
                     (home.versions("demo") / "deleted-by-hand").string()));
  {
    // The braces drop the store lock before the removal commands run, since those purge the same
    // store. The write takes the store's generation, so that is read first, under the same lock.
    auto store = home.handle->try_state<app::PluginStore>()->db.lock();
    auto gen = get_store_generation(**store);
    ASSERT_TRUE(set_store_values(**store, "demo", *gen, {{"k", "v"}}));
  }
  auto stored = [&] {
    auto store = home.handle->try_state<app::PluginStore>()->db.lock();
    return *store_usage_bytes(**store, "demo");
  };

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(home.call("remove_plugin_registry", json::Object{{"pluginId", "demo"}, {"version", "1.0.0"}}), "1");
  EXPECT_FALSE(fs::exists(one));
  EXPECT_TRUE(fs::exists(two));
  EXPECT_GT(stored(), 0);  // another version is left

  // A null version means all versions, the same as leaving it out. The four rows left are 2.0.0,
  // 0.0.1, 0.0.2 and 0.0.3.
  EXPECT_EQ(home.call("remove_plugin_registry", json::Object{{"pluginId", "demo"}, {"version", nullptr}}), "4");
  // The local-file row, the blank path and the folder that does not exist are all passed over
  // without a message.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(two));
  EXPECT_TRUE(fs::exists(local));
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(home.call("list_plugin_registry"), "[]");

  // No row at all: 0, and data kept under that id is still purged.
  {
    auto store = home.handle->try_state<app::PluginStore>()->db.lock();
    auto gen = get_store_generation(**store);
    ASSERT_TRUE(set_store_values(**store, "demo", *gen, {{"k", "v"}}));
  }
  EXPECT_EQ(home.call("remove_plugin_registry", json::Object{{"pluginId", "demo"}}), "0");
  EXPECT_EQ(stored(), 0);
}

TEST_F(ExtensionsPluginRegistry, RemovalDeletesNothingOutsideThePluginsFolder) {
  // A real install that must come through unharmed: several paths below lead to it, directly or by
  // a link.
  const std::string victim_path = home.install_and_register("victim", "1.0.0");
  const fs::path plugins = home.app_data() / "plugins";
  const fs::path outside = home.dir.path() / "outside";
  fs::create_directories(outside / "inner");
  fs::create_directory_symlink(outside, plugins / "escape");
  fs::create_directory_symlink(plugins / "victim", home.app_data() / "plugins" / "alias");
  fs::create_directories(home.dir.path() / "tmp-home" / "x");

  // Folders inside the plugins folder that are not this row's own version
  // folder: a user's folder of packages, the plugin's own folder, another
  // version's folder.
  fs::create_directories(plugins / "zz.canary");
  std::ofstream(plugins / "zz.canary" / "kept.zip") << "PK";
  fs::create_directories(plugins / "evil" / "versions" / "2" / "files");
  // inside chooses between the two messages. It is true for a path that resolves to something
  // below plugins/ other than plugins/evil/versions/1. It stays false for places outside, for
  // plugins/ itself and for a path whose last part is a link, such as shortcut, even though its
  // target is in plugins/.
  struct Case {
    std::string install_path;
    bool inside = false;  // kept as not being the row's version folder
  };
  const Case cases[] = {
      {(home.dir.path() / "link-to-victim").string()},      // a linked folder (made below)
      {(home.dir.path() / "tmp-home").string()},            // a temporary home outside
      {plugins.string()},                                   // the plugins folder itself
      {(plugins / "victim").string(), true},                // another plugin's folder
      {(plugins / "escape" / "inner").string()},            // a link in plugins/ pointing out
      {(plugins / "alias" / "versions" / "1.0.0").string(), true},  // resolves to another row's folder
      {(plugins / "shortcut").string() + "/"},               // a link, even written with a final "/"
      {(plugins / "zz.canary").string(), true},
      {(plugins / "evil").string(), true},
      {(plugins / "evil" / "versions" / "2").string(), true},
      {(plugins / "evil" / "versions" / "2" / "files").string(), true},
  };
  // The table holds just path strings, so the links it names can be made here, as long as that is
  // before the loop.
  fs::create_directories(plugins / "target" / "files");
  fs::create_directory_symlink(plugins / "target", plugins / "shortcut");
  fs::create_directory_symlink(plugins / "victim", home.dir.path() / "link-to-victim");
  std::string expected_log;
  for (const Case& c : cases) {
    // Each removal deletes the row, so evil 1 is registered anew with the next path. Its own
    // folder would be plugins/evil/versions/1, which no row of the table names.
    upsert(upsert_args("evil", "1", ver_manifest("evil", "1"), "package", c.install_path));
    ::testing::internal::CaptureStderr();
    // The answer counts rows, so it is 1 even though the files are kept.
    EXPECT_EQ(home.call("remove_plugin_registry", json::Object{{"pluginId", "evil"}}), "1");
    // The message quotes the path as registered, not as resolved: shortcut keeps its final slash.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              c.inside ? "remove_plugin_registry: kept " + c.install_path +
                             ": not the version folder plugins/evil/versions/1\n"
                       : "remove_plugin_registry: kept plugin files outside the plugins folder at " + c.install_path +
                             "\n");
  }
  EXPECT_TRUE(fs::exists(plugins / "zz.canary" / "kept.zip"));
  EXPECT_TRUE(fs::exists(plugins / "evil" / "versions" / "2" / "files"));
  EXPECT_TRUE(fs::exists(fs::path(victim_path) / "main.js"));
  EXPECT_TRUE(fs::exists(outside / "inner"));
  EXPECT_TRUE(fs::exists(home.dir.path() / "tmp-home" / "x"));
  // The link itself must survive, not just the folder it leads to.
  EXPECT_TRUE(fs::is_symlink(home.dir.path() / "link-to-victim"));
  EXPECT_TRUE(fs::exists(plugins / "target" / "files"));
}

}  // namespace
}  // namespace corvane::extensions
