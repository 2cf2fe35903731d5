#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "objects/listings.h"
#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// The ids of an answered list of objects, in order.
std::vector<std::string> ids_of(const json::Value& list) {
  std::vector<std::string> out;
  if (!list.is_array()) {
    ADD_FAILURE() << "not a list: " << json::write(list);
    return out;
  }
  for (const auto& item : list.as_array()) out.push_back(item.find("id")->as_string());
  return out;
}

// `n` live notes with updated_at 1..n, inserted in one statement.
void add_notes(Store& store, int n, std::string_view type = "note") {
  store.exec(
      fmt::format("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < {0}) "
                  "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                  "SELECT printf('{1}-%05d', n), '{1}', 'T' || n, '{{}}', '{{}}', n, n FROM c",
                  n, type));
}

TEST(ListingListObjects, PagesLiveObjectsNewestFirst) {
  Store store;
  add_notes(store, 230);
  store.exec("UPDATE objects SET trashed_at = 1 WHERE id = 'note-00230'");
  store.exec("UPDATE objects SET archived_at = 1 WHERE id = 'note-00229'");

  const auto first = ids_of(store.ok("list_objects", "{}"));
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first.front(), "note-00228");
  EXPECT_EQ(first.back(), "note-00129");
  const auto second = ids_of(store.ok("list_objects", R"({"offset":100})"));
  ASSERT_EQ(second.size(), 100u);
  EXPECT_EQ(second.front(), "note-00128");
  EXPECT_EQ(ids_of(store.ok("list_objects", R"({"limit":-1,"offset":-5})")).size(), 228u);
  EXPECT_EQ(ids_of(store.ok("list_objects", R"({"type":"task"})")).size(), 0u);
  EXPECT_EQ(ids_of(store.ok("list_objects", R"({"type":"note","limit":2})")),
            (std::vector<std::string>{"note-00228", "note-00227"}));
}

TEST(ListingHiddenProps, ListingsStripTheHiddenMemberAndTheTrashKeepsIt) {
  Store store;
  const std::string hidden = R"({"_projectCalendarEvents":[1],"b":2})";
  const std::string project = store.create("project", "P", std::nullopt, hidden);
  const std::string broken = store.create("note", "B");
  store.force_props(broken, "{not json");

  json::Value listed = store.ok("list_objects", "{}");
  std::map<std::string, std::string> props;
  for (const auto& o : listed.as_array()) {
    props[o.find("id")->as_string()] = o.find("props")->as_string();
  }
  EXPECT_EQ(props[project], R"({"b":2})");
  EXPECT_EQ(props[broken], "{not json");

  store.exec("UPDATE objects SET trashed_at = 7, archived_at = 3 WHERE id = '" + project + "'");
  json::Value trash = store.ok("list_trash", "{}");
  ASSERT_EQ(trash.as_array().size(), 1u);
  EXPECT_EQ(trash.as_array()[0].find("props")->as_string(), hidden);
}

TEST(ListingRootsAndTrash, RootsLeaveOutSpacesChildrenAndPutAwayObjects) {
  Store store;
  const std::string root = store.create("note", "root");
  store.create("space", "S");
  const std::string child = store.create("note", "child", std::nullopt, std::nullopt, root);
  const std::string archived = store.create("note", "archived");
  const std::string trashed = store.create("note", "trashed");
  const std::string older = store.create("task", "older");
  store.exec("UPDATE objects SET updated_at = 1 WHERE id = '" + older + "'");
  store.exec("UPDATE objects SET archived_at = 1 WHERE id = '" + archived + "'");
  store.exec("UPDATE objects SET trashed_at = 5 WHERE id = '" + trashed + "'");
  store.exec("UPDATE objects SET trashed_at = 9 WHERE id = '" + child + "'");

  const auto roots = ids_of(store.ok("list_root_objects", "{}"));
  EXPECT_EQ(std::set<std::string>(roots.begin(), roots.end()),
            (std::set<std::string>{root, older}));
  EXPECT_EQ(roots.back(), older);

  // Most recently trashed first.
  EXPECT_EQ(ids_of(store.ok("list_trash", "{}")), (std::vector<std::string>{child, trashed}));
}

TEST(ListingQuery, FiltersByParentTypeTagAndArchiveState) {
  Store store;
  const std::string parent = store.create("project", "P");
  const std::string a = store.create("task", "a", std::nullopt, R"({"tags":["x","y"]})", parent);
  const std::string b = store.create("note", "b", std::nullopt, R"({"tags":"x"})", parent);
  const std::string c = store.create("task", "c", std::nullopt, R"({"tags":["X"]})", parent);
  const std::string grandchild = store.create("task", "g", std::nullopt, R"({"tags":["x"]})", a);
  const std::string archived =
      store.create("task", "arch", std::nullopt, R"({"tags":["x"]})", parent);
  const std::string trashed = store.create("task", "tr", std::nullopt, R"({"tags":["x"]})", parent);
  store.exec("UPDATE objects SET archived_at = 1 WHERE id = '" + archived + "'");
  store.exec("UPDATE objects SET trashed_at = 1 WHERE id = '" + trashed + "'");

  auto query = [&](const std::string& payload) {
    auto ids = ids_of(store.ok("query_objects", payload));
    return std::set<std::string>(ids.begin(), ids.end());
  };
  const std::string under = R"("parentId":)" + q(parent);
  EXPECT_EQ(query("{" + under + "}"), (std::set<std::string>{a, b, c}));
  EXPECT_EQ(query("{" + under + R"(,"includeArchived":true})"),
            (std::set<std::string>{a, b, c, archived}));
  EXPECT_EQ(query("{" + under + R"(,"type":"task"})"), (std::set<std::string>{a, c}));
  // An array holding x, or the text x itself; never X.
  EXPECT_EQ(query("{" + under + R"(,"tag":"x"})"), (std::set<std::string>{a, b}));
  EXPECT_EQ(query(R"({"tag":"x"})"), (std::set<std::string>{a, b, grandchild}));
  EXPECT_EQ(query(R"({"type":"task","tag":"x","includeArchived":true})"),
            (std::set<std::string>{a, grandchild, archived}));
}

TEST(ListingQuery, TheLimitIsClampedAndDefaulted) {
  Store store;
  add_notes(store, 5001);
  struct Case {
    std::string payload;
    std::size_t count;
  };
  const Case cases[] = {
      {"{}", 500},           {R"({"limit":0})", 1},        {R"({"limit":-7})", 1},
      {R"({"limit":3})", 3}, {R"({"limit":10000})", 5000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids_of(store.ok("query_objects", c.payload)).size(), c.count) << c.payload;
  }
}

TEST(ListingQuery, TheTagFilterFailsOnPropsThatAreNotJson) {
  Store store;
  store.force_props(store.create("note", "broken"), "{oops");
  EXPECT_EQ(store.call("query_objects", R"({"tag":"x"})"), "error: malformed JSON");
  // Without the tag filter the row is listed with its props unchanged.
  EXPECT_EQ(ids_of(store.ok("query_objects", "{}")).size(), 1u);
}

}  // namespace
}  // namespace corvane::objects
