/*
 * Exercises the plugin key-value store on an SQLite file: opening, size limits, batch writes,
 * reads, deletes, the generation that guards writes and the fallback to memory. The tests share
 * one fixture whose helpers use whatever connection is current, so a test may reopen or swap it
 * midway. A write has to present the store's generation, which the set helper fetches first. The
 * common yardstick is the usage row of a plugin, compared with byte sizes summed from its entries.
 * The last test runs the same calls at random beside a plain map.
 */
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extensions/plugin_store.h"
#include "extensions/plugin_store_fixture.h"

namespace corvane::extensions {
namespace {

using testing::exec;
using testing::scalar;
using Kind = StoreError::Kind;

constexpr std::int64_t kMiB = 1024 * 1024;

// GoogleTest builds a new fixture for each test, so no entries or usage carry over from one test
// to the next. Tests about stale generations bypass set() and call the store functions directly.
class PluginStoreOps : public ::testing::Test {
 protected:
  // Dereferenced on each call, so the helpers follow files.store when files.reopen() or
  // use_memory_plugin_store puts another connection there. A reference kept across such a call
  // would not follow.
  sqlite::Connection& store() { return *files.store; }

  // Asking creates the generation when the store has none; later calls return the same one. On
  // failure the expectation records it and an empty string comes back, so the error result is not
  // dereferenced.
  std::string generation() {
    auto g = get_store_generation(store());
    EXPECT_TRUE(g);
    return g ? *g : std::string();
  }

  // Reads the generation anew for each write, so a write through this helper is not refused as
  // stale even after the generation has changed.
  StoreResult<void> set(std::string_view plugin, std::vector<StoreEntry> entries) {
    return set_store_values(store(), plugin, generation(), entries);
  }

  // A failed read gives -1, which no real byte count can equal, so later comparisons fail as well.
  std::int64_t usage(std::string_view plugin) {
    auto u = store_usage_bytes(store(), plugin);
    EXPECT_TRUE(u);
    return u ? *u : -1;
  }

  // The plugin's entry sizes summed from the rows themselves.
  std::int64_t summed(std::string_view plugin) {
    // The cast to BLOB makes length() count bytes; on text it counts characters, and a two-byte
    // letter would add 1 instead of 2. SUM over no rows is NULL, so COALESCE supplies the 0 that
    // std::stoll needs.
    return std::stoll(scalar(store(), "SELECT COALESCE(SUM(length(CAST(key AS BLOB)) + "
                                      "length(CAST(value AS BLOB))), 0) FROM plugin_store "
                                      "WHERE plugin_id = '" + std::string(plugin) + "'"));
  }

  // The default empty prefix lists all keys of the plugin. The text after << is evaluated only
  // when the expectation fails, so k.error() is not called on a good result.
  std::vector<std::string> keys(std::string_view plugin, std::string_view prefix = "") {
    auto k = list_store_keys(store(), plugin, prefix);
    EXPECT_TRUE(k) << k.error().to_string();
    return k ? *k : std::vector<std::string>{};
  }

  testing::StoreFiles files{/*with_main=*/false};
};

TEST_F(PluginStoreOps, OpenCreatesTheThreeTablesAndRefusesAnUnusableFile) {
  // group_concat joins the names as the rows arrive, so the inner query sorts them to give a fixed
  // string.
  EXPECT_EQ(scalar(store(),
                   "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                   "WHERE type = 'table' ORDER BY name)"),
            "plugin_store,plugin_store_meta,plugin_store_usage");
  EXPECT_EQ(scalar(store(), "PRAGMA foreign_keys"), "0");
  // A fresh store has neither generation nor epoch until asked.
  EXPECT_EQ(scalar(store(), "SELECT count(*) FROM plugin_store_meta"), "0");

  // SQLite creates a missing database file but not a missing folder, so this open has to fail.
  EXPECT_FALSE(open_plugin_store(files.dir.path() / "missing-folder" / "plugin-store.db"));
  const auto junk = files.dir.path() / "junk.db";
  {
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // SQLite accepts an empty file as a new database, so the junk file must hold content that does
    // not start with the SQLite header.
    std::fputs("this is not an SQLite database, only some text that is long enough", f);
    std::fclose(f);
  }
  auto refused = open_plugin_store(junk);
  ASSERT_FALSE(refused);
  // This is SQLite's own message for a file that is not a database, expected here without any
  // added text.
  EXPECT_EQ(refused.error().to_string(), "file is not a database");
}

// Each case goes through seed, preset, batch and check on the same store, with the tables emptied
// in between. The large totals are written into the usage table rather than stored as real values,
// which works because the limits are judged from that table.
TEST_F(PluginStoreOps, QuotaBoundaries) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // An empty `refused` means the batch must be accepted; otherwise both the kind and the exact
  // message are compared.
  struct Case {
    const char* name;
    std::vector<StoreEntry> seed;        // written first through the normal path
    std::optional<std::int64_t> preset;  // then the plugin's usage row is set to this
    std::int64_t others = 0;             // usage of another plugin
    std::vector<StoreEntry> batch;
    std::optional<Kind> refused;
    std::string message = {};
  };
  const std::string key_limit = "store key must be 1-512 bytes without NUL";
  // Key limits count bytes: 171 three-byte characters are 513 bytes and refused, 170 of them plus
  // "ab" are 512 and accepted. Usage counts key and value: from 256 MiB - 10, "k" with nine bytes
  // adds 10 and lands on the limit, ten bytes add 11 and go over. Only growth is refused, so a
  // same-size replacement passes even at 300 MiB. The NUL key is built with an explicit length
  // because the literal alone would end at the NUL.
  const Case cases[] = {
      {"key of 512 bytes", {}, {}, 0, {{std::string(512, 'k'), "v"}}, {}},
      {"key of 513 bytes", {}, {}, 0, {{std::string(513, 'k'), "v"}}, Kind::KeyLimit, key_limit},
      {"key of 171 three-byte characters", {}, {}, 0, {{repeat(euro, 171), "v"}}, Kind::KeyLimit,
       key_limit},
      {"key of 170 three-byte characters and two bytes", {}, {}, 0,
       {{repeat(euro, 170) + "ab", "v"}}, {}},
      {"empty key", {}, {}, 0, {{"", "v"}}, Kind::KeyLimit, key_limit},
      {"key with NUL", {}, {}, 0, {{std::string("a\0b", 3), "v"}}, Kind::KeyLimit, key_limit},
      {"value of 4 MiB", {}, {}, 0, {{"big", std::string(4 * kMiB, 'x')}}, {}},
      {"value of 4 MiB and one byte", {}, {}, 0, {{"big", std::string(4 * kMiB + 1, 'x')}},
       Kind::ValueLimit, "store value for \"big\" is over 4 MB"},
      {"third of three values too long", {}, {}, 0,
       {{"a", "1"}, {"b", "2"}, {"c", std::string(4 * kMiB + 1, 'x')}}, Kind::ValueLimit,
       "store value for \"c\" is over 4 MB"},
      {"plugin usage reaches 256 MiB exactly", {}, 256 * kMiB - 10, 0, {{"k", "123456789"}}, {}},
      {"plugin usage one byte over 256 MiB", {}, 256 * kMiB - 10, 0, {{"k", "1234567890"}},
       Kind::PluginFull, "the plugin store is full for this plugin (256 MB)"},
      {"shrinking while at 256 MiB", {{"k", "0123456789"}}, 256 * kMiB, 0, {{"k", "0"}}, {}},
      {"growing by one byte while at 256 MiB", {{"k", "0123456789"}}, 256 * kMiB, 0,
       {{"k", "0123456789a"}}, Kind::PluginFull,
       "the plugin store is full for this plugin (256 MB)"},
      {"replacing with the same size while over 256 MiB", {{"k", "01"}}, 300 * kMiB, 0,
       {{"k", "ab"}}, {}},
      {"all plugins reach 1 GiB exactly", {}, {}, 1024 * kMiB - 2, {{"k", "v"}}, {}},
      {"all plugins one byte over 1 GiB", {}, {}, 1024 * kMiB - 2, {{"k", "vv"}},
       Kind::StoreFull, "the plugin store is full (1 GB for all plugins)"},
      {"the plugin limit is tested first", {}, 256 * kMiB, 1024 * kMiB, {{"k", "v"}},
       Kind::PluginFull, "the plugin store is full for this plugin (256 MB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The meta table is left alone, so the generation stays the same through all cases.
    exec(store(), "DELETE FROM plugin_store; DELETE FROM plugin_store_usage;");
    // Needed even with an empty seed: an empty batch still creates the usage row, and without that
    // row the preset UPDATE below would change nothing.
    ASSERT_TRUE(set("p", c.seed));
    if (c.preset) {
      exec(store(), "UPDATE plugin_store_usage SET bytes = " + std::to_string(*c.preset) +
                        " WHERE plugin_id = 'p'");
    }
    if (c.others != 0) {
      // Usage under another plugin id raises the total for all plugins without touching the limit
      // of "p".
      exec(store(), "INSERT INTO plugin_store_usage VALUES ('other', " +
                        std::to_string(c.others) + ")");
    }
    const std::int64_t before = usage("p");
    const std::int64_t summed_before = summed("p");
    const std::vector<std::string> keys_before = keys("p");

    auto r = set("p", c.batch);
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.refused);
      EXPECT_EQ(r.error().to_string(), c.message);
      // A refused batch must leave no part behind: in the case with three values, the valid "a"
      // and "b" must not be stored either.
      EXPECT_EQ(usage("p"), before);
      EXPECT_EQ(keys("p"), keys_before);
    } else {
      // Differences are compared, not totals, because a preset usage no longer matches the rows.
      // Shrinking "k" from ten bytes to one must move both numbers by -9.
      ASSERT_TRUE(r) << r.error().to_string();
      // The usage moved by exactly the change in the stored entry sizes.
      EXPECT_EQ(usage("p") - before, summed("p") - summed_before);
      for (const StoreEntry& e : c.batch) {
        auto got = get_store_values(store(), "p", {e.key});
        ASSERT_TRUE(got);
        EXPECT_EQ(got->at(0), std::optional<std::string>(e.value));
      }
    }
  }
}

TEST_F(PluginStoreOps, BatchCountsARepeatedKeyOnceAndAnEmptyBatchLeavesAZeroRow) {
  // An empty batch succeeds and still records the plugin with 0 bytes.
  ASSERT_TRUE(set("p", {}));
  EXPECT_EQ(scalar(store(), "SELECT bytes FROM plugin_store_usage WHERE plugin_id = 'p'"), "0");

  ASSERT_TRUE(set("p", {{"k", "first"}, {"other", "x"}, {"k", "2nd"}}));
  auto got = get_store_values(store(), "p", {"k"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at(0), std::optional<std::string>("2nd"));
  // "k" counts once with its last value: 1 + 3 for "k" and "2nd", 5 + 1 for "other" and "x", 10 in
  // all. The five bytes of "first" must not remain in the sum.
  EXPECT_EQ(usage("p"), 1 + 3 + 5 + 1);
  EXPECT_EQ(usage("p"), summed("p"));
}

TEST_F(PluginStoreOps, ReadsAnswerPerKeyAndListByLiteralPrefixInByteOrder) {
  // Chosen so that wildcards and case would show: as a LIKE pattern, "a_" would also match "a%"
  // and "ab", and "a%" would match all three.
  ASSERT_TRUE(set("p", {{"k1", "one"}, {"b", ""}, {"a%", "pct"}, {"a_", "us"}, {"ab", "x"},
                        {"B", "upper"}, {"\xC3\xA9", "e-acute"}}));
  ASSERT_TRUE(set("q", {{"k2", "not p's"}, {"a%", "q"}}));

  auto got = get_store_values(store(), "p", {"k1", "k2", "k1"});
  ASSERT_TRUE(got);
  // The answer has one slot per requested key, in request order, repeats included. "k2" exists
  // only under "q", so for "p" its slot is empty.
  EXPECT_EQ(*got, (std::vector<std::optional<std::string>>{"one", std::nullopt, "one"}));
  auto none = get_store_values(store(), "p", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Byte order puts "B" (0x42) before "a" (0x61), and "%" (0x25) before "_" (0x5F) before "b"
  // (0x62); the two-byte letter starts with 0xC3 and comes last.
  EXPECT_EQ(keys("p"), (std::vector<std::string>{"B", "a%", "a_", "ab", "b", "k1", "\xC3\xA9"}));
  EXPECT_EQ(keys("p", "a%"), std::vector<std::string>{"a%"});
  EXPECT_EQ(keys("p", "a_"), std::vector<std::string>{"a_"});
  EXPECT_EQ(keys("p", "A"), std::vector<std::string>{});
  EXPECT_EQ(keys("unknown"), std::vector<std::string>{});
}

TEST_F(PluginStoreOps, DeletesKeepUsageExact) {
  ASSERT_TRUE(set("p", {{"a", "1"}, {"ab", "22"}, {"abc", "333"}, {"aB", "4444"}}));
  ASSERT_TRUE(set("q", {{"ab", "q"}}));
  const std::int64_t before = usage("p");

  // Deleting absent keys is a success that leaves the usage as it was.
  ASSERT_TRUE(delete_store_keys(store(), "p", generation(), {"missing", "also-missing"}));
  EXPECT_EQ(usage("p"), before);

  auto n = delete_store_prefix(store(), "p", generation(), "ab");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(keys("p"), (std::vector<std::string>{"a", "aB"}));
  // The prefix takes "ab" (2 + 2) and "abc" (3 + 3), so usage falls from 18 to 8. "aB" stays
  // because matching is case-sensitive, and the "ab" of plugin "q" stays too.
  EXPECT_EQ(usage("p"), before - (2 + 2) - (3 + 3));
  EXPECT_EQ(keys("q"), std::vector<std::string>{"ab"});

  // The repeated key must be subtracted once: 8 - 2 leaves the 6 bytes of "aB".
  ASSERT_TRUE(delete_store_keys(store(), "p", generation(), {"a", "a"}));
  EXPECT_EQ(keys("p"), std::vector<std::string>{"aB"});
  EXPECT_EQ(usage("p"), 2 + 4);
  EXPECT_EQ(usage("p"), summed("p"));
}

TEST_F(PluginStoreOps, WritesPresentTheCurrentGeneration) {
  const std::string gen = generation();
  EXPECT_EQ(generation(), gen);  // stable once created
  ASSERT_TRUE(set("p", {{"k", "v"}}));
  // Changes the generation behind the back of the holder of `gen`, which is now stale for every
  // write below.
  exec(store(), "UPDATE plugin_store_meta SET value = 'newer' WHERE key = 'generation'");

  const std::string reset_text =
      "the plugin store was reset (a backup was restored); reload Corvane";
  auto w = set_store_values(store(), "p", gen, {{"k", "changed"}});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().to_string(), reset_text);
  auto d = delete_store_keys(store(), "p", gen, {"k"});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().to_string(), reset_text);
  auto dp = delete_store_prefix(store(), "p", gen, "k");
  ASSERT_FALSE(dp);
  EXPECT_EQ(dp.error().to_string(), reset_text);
  // The empty prefix is refused before the generation is looked at.
  auto empty = delete_store_prefix(store(), "p", gen, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "deletePrefix needs a non-empty prefix");
  // A bad entry behind a stale generation reports the generation.
  auto both = set_store_values(store(), "p", gen, {{"", "v"}});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().kind, Kind::StaleGeneration);

  // None of the refused calls may have changed or removed the entry; the same write then succeeds
  // once it presents "newer".
  auto still = get_store_values(store(), "p", {"k"});
  ASSERT_TRUE(still);
  EXPECT_EQ(still->at(0), std::optional<std::string>("v"));
  EXPECT_TRUE(set_store_values(store(), "p", "newer", {{"k", "changed"}}));
}

TEST_F(PluginStoreOps, TheInMemoryFallbackRefusesEveryWriteAsNotPersistent) {
  ASSERT_TRUE(set("p", {{"k", "on disk"}}));
  // Taken while the file is still the current store, since store() will refer to the in-memory one
  // after the swap.
  const std::string old_gen = generation();
  ::testing::internal::CaptureStderr();
  use_memory_plugin_store(files.store, "test reason");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "plugin store unusable (test reason); using an empty in-memory store\n");
  ASSERT_TRUE(is_memory_plugin_store(store()));

  // Empty, with a generation made on demand that differs from the file's.
  EXPECT_EQ(keys("p"), std::vector<std::string>{});
  const std::string gen = generation();
  EXPECT_NE(gen, old_gen);
  // Even the store's own current generation does not permit a write, and a stale one gives the
  // same kind, so NotPersistent takes precedence over StaleGeneration.
  for (const std::string& g : {gen, old_gen}) {
    auto w = set_store_values(store(), "p", g, {{"k", "v"}});
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, Kind::NotPersistent);
    EXPECT_EQ(w.error().to_string(), kStoreNotPersistentText);
    auto d = delete_store_keys(store(), "p", g, {"k"});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, Kind::NotPersistent);
    auto dp = delete_store_prefix(store(), "p", g, "k");
    ASSERT_FALSE(dp);
    EXPECT_EQ(dp.error().kind, Kind::NotPersistent);
  }
  // Not even a zero usage row may appear, unlike after an empty batch on the file store.
  EXPECT_EQ(scalar(store(), "SELECT count(*) FROM plugin_store_usage"), "0");

  // The file itself kept its data.
  auto file = testing::must(open_plugin_store(files.store_path()));
  // Read over a second connection to the same path, as files.store no longer points at the file.
  EXPECT_EQ(scalar(*file, "SELECT value FROM plugin_store WHERE key = 'k'"), "on disk");
  EXPECT_FALSE(is_memory_plugin_store(*file));
}

// Random writes and deletes against a plain map: after every step the store
// holds what the map holds and each plugin's usage row equals the summed entry
// sizes, also after reopening the file.
TEST_F(PluginStoreOps, UsageStaysExactUnderRandomOperations) {
  // A fixed seed repeats the same sequence of operations with the same standard library, so a
  // failing step can be run again.
  std::mt19937 rng(20240607);
  const std::vector<std::string> plugins = {"p1", "p2", "p3"};
  // Keys that are prefixes of each other make a prefix delete hit several at once: "a" takes "a",
  // "ab" and "abc". The small set also makes overwrites and repeated keys frequent.
  const std::vector<std::string> alphabet = {"a", "ab", "abc", "b", "ba", "\xC3\xA9", "k/1", "k/2"};
  std::map<std::string, std::map<std::string, std::string>> model;
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  auto random_value = [&] {
    std::string v(std::uniform_int_distribution<int>(0, 40)(rng), 'x');
    // Adds three bytes but one character, so a store that counted characters would drift from the
    // model.
    if (!v.empty() && rng() % 2 == 0) v += "\xE2\x82\xAC";
    return v;
  };
  // Checks all plugins, not just the one changed, so a write that leaks into another plugin shows
  // up. A plugin not yet written to must report 0 bytes.
  auto verify = [&](int step) {
    for (const std::string& p : plugins) {
      SCOPED_TRACE("step " + std::to_string(step) + " plugin " + p);
      std::vector<std::string> expected_keys;
      std::int64_t expected_usage = 0;
      for (const auto& [k, v] : model[p]) {
        expected_keys.push_back(k);
        expected_usage += static_cast<std::int64_t>(k.size() + v.size());
      }
      // std::map orders std::string keys by unsigned bytes, the same order the store lists them
      // in, so the lists compare directly.
      ASSERT_EQ(keys(p), expected_keys);
      auto values = get_store_values(store(), p, expected_keys);
      ASSERT_TRUE(values);
      for (std::size_t i = 0; i < expected_keys.size(); ++i) {
        ASSERT_EQ(values->at(i), std::optional<std::string>(model[p][expected_keys[i]]));
      }
      ASSERT_EQ(usage(p), expected_usage);
      ASSERT_EQ(summed(p), expected_usage);
    }
  };
  for (int step = 0; step < 400; ++step) {
    const std::string p = pick(plugins);
    switch (rng() % 3) {
      case 0: {
        std::vector<StoreEntry> batch;
        for (int n = std::uniform_int_distribution<int>(0, 4)(rng); n > 0; --n) {
          batch.push_back({pick(alphabet), random_value()});
        }
        ASSERT_TRUE(set(p, batch));
        // Applied in batch order, so for a repeated key the last value wins, as in the store.
        for (const auto& e : batch) model[p][e.key] = e.value;
        break;
      }
      case 1: {
        // The two picks may be equal or absent from the store; both must be harmless to the usage.
        std::vector<std::string> doomed = {pick(alphabet), pick(alphabet)};
        ASSERT_TRUE(delete_store_keys(store(), p, generation(), doomed));
        for (const auto& k : doomed) model[p].erase(k);
        break;
      }
      default: {
        const std::string prefix = pick(alphabet);
        auto n = delete_store_prefix(store(), p, generation(), prefix);
        ASSERT_TRUE(n);
        std::int64_t expected = 0;
        for (auto it = model[p].begin(); it != model[p].end();) {
          if (it->first.starts_with(prefix)) {
            it = model[p].erase(it);
            ++expected;
          } else {
            ++it;
          }
        }
        ASSERT_EQ(*n, expected);
      }
    }
    verify(step);
    // A failed ASSERT inside verify leaves only the lambda, so the test has to stop itself here.
    if (::testing::Test::HasFatalFailure()) return;
    // After step 99, for example, the file is reopened, and the verify of step 100 compares what
    // was read back with the model.
    if (step % 100 == 99) files.reopen();
  }
}

}  // namespace
}  // namespace corvane::extensions
