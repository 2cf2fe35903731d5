// A process killed (SIGKILL) at random moments while it installs, registers,
// activates and removes plugin versions: the next start-up must find the
// registry sound and the plugins folder holding exactly the registered
// versions, each byte for byte as its package, with no staging folder left.
//
// The kills are spread over the work, one in each of as many slices of it as
// there are runs: CORVANE_PLUGIN_REGISTRY_CRASH_RUNS (100 by default).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/killed_child.h"
#include "extensions/plugin_home_fixture.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::manifest;
using testing::zfile;

constexpr int kDefaultRuns = 100;
constexpr int kOpsPerChild = 20;
constexpr std::size_t kDataBytes = 24 * 1024;
const std::vector<std::string> kIds = {"alpha", "beta"};
const std::vector<std::string> kVersions = {"1.0.0", "2.0.0", "3.0.0"};

using Key = std::pair<std::string, std::string>;

// The files of each package, by relative path, and the package's bytes.
struct Package {
  std::map<std::string, std::string> files;
  std::string zip;
};

std::map<Key, Package> make_packages() {
  std::map<Key, Package> out;
  std::mt19937 random(7);
  for (const std::string& id : kIds) {
    for (const std::string& version : kVersions) {
      Package p;
      p.files["plugin.json"] = manifest(id, version);
      p.files["main.js"] = "export const version = '" + id + "@" + version + "';\n";
      std::string data(kDataBytes, '\0');
      for (char& c : data) c = static_cast<char>('a' + random() % 26);
      p.files["lib/data.bin"] = data;
      p.files["assets/readme.txt"] = id + " " + version;
      std::vector<testing::ZipItem> items;
      for (const auto& [path, bytes] : p.files) items.push_back(zfile(path, bytes));
      p.zip = make_zip(items);
      out.emplace(Key{id, version}, std::move(p));
    }
  }
  return out;
}

// The child's work: a seeded mix of the interface's plugin operations.
void run_operations(testing::PluginHome& home, const std::map<Key, Package>& packages, unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](const auto& list) { return list[random() % list.size()]; };
  for (int i = 0; i < kOpsPerChild; ++i) {
    const std::string id = pick(kIds);
    const std::string version = pick(kVersions);
    const fs::path folder = home.versions(id) / version;
    switch (random() % 5) {
      case 0:
      case 1:
        home.install(packages.at({id, version}).zip, id, version);
        break;
      case 2:
        // The interface registers only what it installed.
        if (fs::exists(folder)) {
          home.call("upsert_plugin_registry", json::Object{{"pluginId", id},
                                                           {"version", version},
                                                           {"source", "package"},
                                                           {"installPath", folder.string()},
                                                           {"manifest", manifest(id, version)},
                                                           {"verified", false}});
        }
        break;
      case 3: {
        auto trusted = home.db().execute(
            "UPDATE plugin_registry SET user_trusted = 1 WHERE plugin_id = ?1 AND version = ?2", {id, version});
        (void)trusted;
        home.call("set_plugin_registry_state",
                  json::Object{{"pluginId", id}, {"version", version}, {"pluginState", "active"}});
        break;
      }
      default:
        home.call("remove_plugin_registry", json::Object{{"pluginId", id},
                                                         {"version", random() % 3 == 0 ? json::Value(nullptr)
                                                                                       : json::Value(version)}});
        break;
    }
  }
}

// A child that starts up on `dir` and runs the operations, killed `delay`
// after its start-up (never when none). Answers how long it ran when it
// finished on its own.
std::optional<std::chrono::microseconds> run_child(const fs::path& dir, const std::map<Key, Package>& packages,
                                                   unsigned seed, std::optional<std::chrono::microseconds> delay) {
  std::optional<testing::PluginHome> home;
  auto start_up = [&] {
    home.emplace(dir);
    return 0;
  };
  auto work = [&] {
    run_operations(*home, packages, seed);
    home.reset();
    return 0;
  };
  const corvane::testing::ChildRun run = corvane::testing::run_killed_child(start_up, work, delay);
  EXPECT_TRUE(run.ready) << "the child could not start up";
  if (run.finished) {
    EXPECT_EQ(run.exit_status, 0);
    return run.ran;
  }
  return std::nullopt;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts up on `dir` as the program would and checks what a crash may leave.
void check_after_crash(const fs::path& dir, const std::map<Key, Package>& packages, std::mt19937& random) {
  testing::PluginHome home(dir);
  sqlite::Connection& db = home.db();
  EXPECT_EQ(*db.query_row("PRAGMA integrity_check", {}, [](const sqlite::Row& r) { return r.get_text(0); }), "ok");
  auto active = db.query_map(
      "SELECT plugin_id || ' ' || COUNT(*) || ' ' || MIN(user_trusted OR verified) FROM plugin_registry"
      " WHERE state = 'active' GROUP BY plugin_id",
      {}, [](const sqlite::Row& r) { return r.get_text(0); });
  ASSERT_TRUE(active);
  for (const std::string& line : *active) {
    EXPECT_TRUE(line.ends_with(" 1 1")) << "active versions (count, trusted): " << line;
  }
  auto rows = db.query_map("SELECT plugin_id, version, install_path FROM plugin_registry", {},
                           [](const sqlite::Row& r) -> sqlite::Result<std::pair<Key, std::string>> {
                             return std::pair{Key{*r.get_text(0), *r.get_text(1)}, *r.get_text(2)};
                           });
  ASSERT_TRUE(rows);
  std::map<Key, std::string> registered(rows->begin(), rows->end());
  std::vector<Key> missing;
  for (const auto& [key, package] : packages) {
    const fs::path folder = home.versions(key.first) / key.second;
    if (!fs::exists(folder)) {
      EXPECT_FALSE(registered.contains(key)) << key.first << "@" << key.second << " registered without files";
      missing.push_back(key);
      continue;
    }
    EXPECT_EQ(registered[key], folder.string()) << key.first << "@" << key.second << " is not named by a row";
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_directory()) found.insert(e.path().lexically_relative(folder).string());
    }
    for (const auto& [path, bytes] : package.files) {
      EXPECT_EQ(read_file(folder / path), bytes) << key.first << "@" << key.second << "/" << path;
      found.erase(path);
    }
    EXPECT_TRUE(found.empty()) << key.first << "@" << key.second << " holds more files";
  }
  for (const std::string& id : kIds) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home.versions(id), ec)) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".staging-")) << e.path();
    }
  }
  if (!missing.empty()) {
    const Key& again = missing[random() % missing.size()];
    EXPECT_NE(home.install(packages.at(again).zip, again.first, again.second).find("install_path"), std::string::npos)
        << again.first << "@" << again.second << " does not install again";
  }
}

TEST(ExtensionsPluginCrash, KilledAtRandomTheRegistryAndFoldersStayConsistent) {
  int runs = kDefaultRuns;
  if (const char* asked = std::getenv("CORVANE_PLUGIN_REGISTRY_CRASH_RUNS")) runs = std::max(1, std::atoi(asked));
  const auto packages = make_packages();
  db::testing::TempDir dir;
  const unsigned base = std::random_device{}();
  RecordProperty("seed", std::to_string(base));
  // Undisturbed runs give the span within which kills land: the shorter one,
  // so that a run slowed by a busy machine does not let most children finish
  // before their kill.
  std::optional<std::chrono::microseconds> span;
  for (unsigned i = 0; i < 2; ++i) {
    auto ran = run_child(dir.path(), packages, base + i, std::nullopt);
    ASSERT_TRUE(ran);
    span = span ? std::min(*span, *ran) : *ran;
  }
  std::mt19937 random(base);
  std::mt19937_64 spread(base);
  corvane::testing::SpreadKills kills(runs, spread);
  int killed = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("seed " + std::to_string(base) + ", run " + std::to_string(run));
    const std::chrono::microseconds delay = kills.at(run, *span);
    if (auto ran = run_child(dir.path(), packages, base + 100 + run, delay)) {
      // A child that finished before its kill ran faster than the span (the
      // machine has become less busy since, or its operations were few):
      // later kills aim halfway towards its time.
      if (*ran < *span) span = (*span + *ran) / 2;
    } else {
      ++killed;
    }
    check_after_crash(dir.path(), packages, random);
    if (HasFailure()) break;
  }
  RecordProperty("killed", killed);
  EXPECT_GT(killed, runs / 2);
}

}  // namespace
}  // namespace corvane::extensions
