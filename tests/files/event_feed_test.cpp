/*
 * Tests how list_integration_events pages through the events that inserted notes leave behind. A
 * caller passes the last id it has seen as `after` and gets the events that follow in ascending
 * order, up to `limit`. The tests fix the cursor rules, the default and largest page size, and the
 * refusal of rows or arguments of the wrong type.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objects/object_commands_fixture.h"

namespace corvane::files {
namespace {

using objects::commands_testing::Store;

// The ids of the events an answer lists, in its order.
std::vector<std::int64_t> ids(Store& store, const std::string& payload) {
  const json::Value answer = store.ok("list_integration_events", payload);
  std::vector<std::int64_t> out;
  if (!answer.is_array()) return out;
  for (const auto& e : answer.as_array()) out.push_back(e.find("id")->as_int());
  return out;
}

// Inserts `n` notes in one statement; each leaves one "object.created" event.
void insert_notes(Store& store, int n) {
  // The statement writes to objects only and relies on the events following from the insert. Note
  // i gets id "n" plus i and i as both timestamps. The count starts from a fixed first row, so
  // even n = 0 would insert one note.
  store.exec(fmt::format(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {}) "
      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
      "SELECT 'n' || i, 'note', 'n' || i, '', '{{}}', i, i FROM k",
      n));
}

TEST(EventFeedPaging, PagesAfterACursorInAscendingOrder) {
  Store store;
  // Counting on from the highest existing id lets the test work even if a new store already holds
  // events; coalesce covers an empty table.
  const std::int64_t before = std::stoll(store.scalar("SELECT coalesce(max(id), 0) FROM integration_events"));
  insert_notes(store, 5);
  std::vector<std::int64_t> all;
  for (std::int64_t i = 1; i <= 5; ++i) all.push_back(before + i);
  using V = std::vector<std::int64_t>;

  EXPECT_EQ(ids(store, fmt::format(R"({{"after":{}}})", before)), all);
  EXPECT_EQ(ids(store, fmt::format(R"({{"after":{},"limit":2}})", before)), (V{all[0], all[1]}));
  // The next page starts right after the last id of the previous one.
  EXPECT_EQ(ids(store, fmt::format(R"({{"after":{},"limit":2}})", all[1])), (V{all[2], all[3]}));
  EXPECT_EQ(ids(store, fmt::format(R"({{"after":{}}})", all[4])), V{});
  // Limits below 1 give one event; a negative cursor reads from the start.
  EXPECT_EQ(ids(store, fmt::format(R"({{"after":{},"limit":0}})", before)), V{all[0]});
  EXPECT_EQ(ids(store, fmt::format(R"({{"after":{},"limit":-5}})", before)), V{all[0]});
  // A null limit counts as absent, so both calls must give the same default page.
  EXPECT_EQ(ids(store, R"({"after":-7,"limit":null})"), ids(store, "{}"));

  const json::Value first = store.ok("list_integration_events",
                                     fmt::format(R"({{"after":{},"limit":1}})", before));
  EXPECT_EQ(json::write(first),
            fmt::format(R"([{{"id":{},"event":"object.created","object_id":"n1",)"
                        R"("object_type":"note","occurred_at":1,)"
                        R"("payload":"{{\"title\":\"n1\",\"props\":{{}}}}"}}])",
                        all[0]));
}

TEST(EventFeedPaging, DefaultAndCapBoundAPage) {
  Store store;
  insert_notes(store, 1200);
  EXPECT_EQ(ids(store, "{}").size(), 100u);
  EXPECT_EQ(ids(store, R"({"limit":1000})").size(), 1000u);
  // A limit above 1000 is lowered to 1000, not refused; 1200 events are enough to show the cut.
  const auto capped = ids(store, R"({"limit":5000})");
  ASSERT_EQ(capped.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(capped.begin(), capped.end()));
}

TEST(EventFeedPaging, AnUnreadableRowFailsThePage) {
  Store store;
  insert_notes(store, 3);
  // SQLite can keep text in a column meant for integers. Only the middle row is bad, yet the page
  // fails as a whole, so a reader does not move its cursor past an event it never got.
  store.exec("UPDATE integration_events SET occurred_at = 'soon' WHERE object_id = 'n2'");
  const std::string answer = store.call("list_integration_events", "{}");
  EXPECT_TRUE(answer.starts_with("error: ")) << answer;
  EXPECT_EQ(store.call("list_integration_events", R"({"after":"0"})"),
            "error: invalid args `after` for command `list_integration_events`: invalid type: "
            "string \"0\", expected i64");
}

}  // namespace
}  // namespace corvane::files
