/*
 * Checks what the listing commands return: which objects are included, in what order, how paging
 * limits are treated and how props are shown. The first tests run on a store without a file and
 * compare ids. The later ones use a database on disk, where lists are read on a second connection,
 * and compare its answers with a list built on the workspace connection. They also send lists
 * during writes and while the handle is being closed, to show that a list is complete and answered
 * once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "objects/listings.h"
#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
namespace harness = corvane::testing;
using commands_testing::Store;

// The ids of an answered list of objects, in order.
std::vector<std::string> ids_of(const json::Value& list) {
  std::vector<std::string> out;
  // ASSERT macros work in void functions alone, so the failure is recorded by hand and an empty
  // list is returned.
  if (!list.is_array()) {
    ADD_FAILURE() << "not a list: " << json::write(list);
    return out;
  }
  for (const auto& item : list.as_array()) out.push_back(item.find("id")->as_string());
  return out;
}

// `n` live notes with updated_at 1..n, inserted in one statement.
void add_notes(Store& store, int n, std::string_view type = "note") {
  // Distinct updated_at values leave no ties, so the order is fully known, and the padded ids show
  // the number: note 7 is note-00007. The doubled braces come out of fmt as {}, used for both
  // content and props.
  store.exec(
      fmt::format("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < {0}) "
                  "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                  "SELECT printf('{1}-%05d', n), '{1}', 'T' || n, '{{}}', '{{}}', n, n FROM c",
                  n, type));
}

TEST(ListingListObjects, PagesLiveObjectsNewestFirst) {
  Store store;
  // Of the 230 notes two are put away below, which leaves 228. The first page of 100 therefore
  // runs from 228 down to 129, and the second starts at 128.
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
  // A limit of -1 means no limit, and a negative offset counts as 0.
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
  // Puts text that is not JSON into the row, so that the stripping of the hidden member meets
  // props it cannot parse.
  store.force_props(broken, "{not json");

  json::Value listed = store.ok("list_objects", "{}");
  std::map<std::string, std::string> props;
  for (const auto& o : listed.as_array()) {
    props[o.find("id")->as_string()] = o.find("props")->as_string();
  }
  EXPECT_EQ(props[project], R"({"b":2})");
  // Props that cannot be parsed are passed on unchanged, and the row stays in the list.
  EXPECT_EQ(props[broken], "{not json");

  // Both stamps are set, and the object still shows up in the Trash: being archived does not hide
  // it there.
  store.exec("UPDATE objects SET trashed_at = 7, archived_at = 3 WHERE id = '" + project + "'");
  json::Value trash = store.ok("list_trash", "{}");
  ASSERT_EQ(trash.as_array().size(), 1u);
  // The text is compared exactly, so the Trash returns the props as they were stored.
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
  // Moves this object far into the past, so that its place at the end of the list is certain.
  store.exec("UPDATE objects SET updated_at = 1 WHERE id = '" + older + "'");
  store.exec("UPDATE objects SET archived_at = 1 WHERE id = '" + archived + "'");
  store.exec("UPDATE objects SET trashed_at = 5 WHERE id = '" + trashed + "'");
  // The child is trashed by itself while its parent stays live, so it appears in the Trash list
  // although it was never a root.
  store.exec("UPDATE objects SET trashed_at = 9 WHERE id = '" + child + "'");

  const auto roots = ids_of(store.ok("list_root_objects", "{}"));
  // Membership is compared without order; the next check covers the order through the one object
  // whose time was set.
  EXPECT_EQ(std::set<std::string>(roots.begin(), roots.end()),
            (std::set<std::string>{root, older}));
  EXPECT_EQ(roots.back(), older);

  // Most recently trashed first.
  EXPECT_EQ(ids_of(store.ok("list_trash", "{}")), (std::vector<std::string>{child, trashed}));
}

TEST(ListingQuery, FiltersByParentTypeTagAndArchiveState) {
  Store store;
  const std::string parent = store.create("project", "P");
  // The tags come in several shapes: an array with x, the bare text x, and an upper-case X that
  // must not match. One task sits a level deeper to tell direct children from descendants.
  const std::string a = store.create("task", "a", std::nullopt, R"({"tags":["x","y"]})", parent);
  const std::string b = store.create("note", "b", std::nullopt, R"({"tags":"x"})", parent);
  const std::string c = store.create("task", "c", std::nullopt, R"({"tags":["X"]})", parent);
  const std::string grandchild = store.create("task", "g", std::nullopt, R"({"tags":["x"]})", a);
  const std::string archived =
      store.create("task", "arch", std::nullopt, R"({"tags":["x"]})", parent);
  const std::string trashed = store.create("task", "tr", std::nullopt, R"({"tags":["x"]})", parent);
  store.exec("UPDATE objects SET archived_at = 1 WHERE id = '" + archived + "'");
  store.exec("UPDATE objects SET trashed_at = 1 WHERE id = '" + trashed + "'");

  // Returns a set, because objects created in the same millisecond have no order the test could
  // rely on.
  auto query = [&](const std::string& payload) {
    auto ids = ids_of(store.ok("query_objects", payload));
    return std::set<std::string>(ids.begin(), ids.end());
  };
  const std::string under = R"("parentId":)" + q(parent);
  EXPECT_EQ(query("{" + under + "}"), (std::set<std::string>{a, b, c}));
  // Asking for archived objects does not bring in trashed ones, although both are put away.
  EXPECT_EQ(query("{" + under + R"(,"includeArchived":true})"),
            (std::set<std::string>{a, b, c, archived}));
  EXPECT_EQ(query("{" + under + R"(,"type":"task"})"), (std::set<std::string>{a, c}));
  // An array holding x, or the text x itself; never X.
  EXPECT_EQ(query("{" + under + R"(,"tag":"x"})"), (std::set<std::string>{a, b}));
  // Without a parent the whole workspace is searched, so the grandchild is found as well.
  EXPECT_EQ(query(R"({"tag":"x"})"), (std::set<std::string>{a, b, grandchild}));
  EXPECT_EQ(query(R"({"type":"task","tag":"x","includeArchived":true})"),
            (std::set<std::string>{a, grandchild, archived}));
}

TEST(ListingQuery, TheLimitIsClampedAndDefaulted) {
  Store store;
  // One more than the largest limit, so the cut at 5000 is visible.
  add_notes(store, 5001);
  struct Case {
    std::string payload;
    std::size_t count;
  };
  // The default is 500 and the range is 1 to 5000. A negative limit gives one row here, whereas
  // for list_objects -1 means no limit.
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
  // One unreadable row makes the whole tagged query fail with SQLite's message; the row is not
  // skipped.
  EXPECT_EQ(store.call("query_objects", R"({"tag":"x"})"), "error: malformed JSON");
  // Without the tag filter the row is listed with its props unchanged.
  EXPECT_EQ(ids_of(store.ok("query_objects", "{}")).size(), 1u);
}

// The object list runs on the command pool and, in a workspace on disk,
// through the state's query-only second connection.
class ListingOnDiskTest : public ::testing::Test {
 protected:
  // The list as the rows' values written one by one, read on the workspace
  // connection: what the answer was before it was written from the rows.
  static std::string as_values(Store& store) {
    // Must run on a store that is not being written to, or the comparison with a command's answer
    // could differ by a row.
    return store.with_conn([](sqlite::Connection& conn) {
      auto stmt = conn.prepare(fmt::format(
          "SELECT {} FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL "
          "ORDER BY updated_at DESC",
          VISIBLE_OBJECT_COLUMNS));
      json::Array out;
      while (stmt && *stmt->step()) out.push_back(*object_json_from_row(stmt->row()));
      return json::write(json::Value(std::move(out)));
    });
  }

  // Declared before the store because its constructor needs the path. Members are destroyed in
  // reverse order, so the database is closed before the directory object goes.
  db::testing::TempDir dir_;
  Store store_{dir_.file("corvane.db")};
};

TEST_F(ListingOnDiskTest, TheAnswerIsTheSameTextOnEitherConnection) {
  Store in_memory;
  // The same objects go into both stores, because the one without a file takes the path without a
  // second connection.
  for (Store* store : {&store_, &in_memory}) {
    const std::string folder = store->create("folder", "F \"quoted\"");
    // Quotes, a line separator, a tab, a newline, a control character and a backslash are places
    // where two JSON writers could differ in their escaping.
    store->create("note", "Zażółć \u2028 tab\t", std::string("line\nnext \x01 \\ end"),
                  std::string(R"({"_projectCalendarEvents":[1],"b":"ß"})"), folder);
    const std::string broken = store->create("note", "Broken");
    store->force_props(broken, "{not json");
    const std::string gone = store->create("note", "Archived");
    store->exec("UPDATE objects SET archived_at = 5 WHERE id = '" + gone + "'");
    const std::string listed = store->call("list_objects", R"({"limit":-1})");
    // The folder, the note and the broken one are live, and the archived note is left out.
    ASSERT_EQ(json::parse(listed)->as_array().size(), 3u) << listed;
    // Compares the text itself, so member order and escaping must match as well as the values.
    EXPECT_EQ(listed, as_values(*store));
  }
  // A row that cannot be read is left out of the list, with one stderr line naming it.
  store_.exec_without_triggers("UPDATE objects SET created_at = 'late' WHERE title = 'Broken'");
  const std::string broken = store_.scalar("SELECT id FROM objects WHERE title = 'Broken'");
  ::testing::internal::CaptureStderr();
  const std::string listed = store_.call("list_objects", "{}");
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(json::parse(listed)) << listed;
  // One bad row costs just itself: two of the three live objects are still listed, and the answer
  // is still valid JSON.
  EXPECT_EQ(json::parse(listed)->as_array().size(), 2u) << listed;
  EXPECT_EQ(listed.find(broken), std::string::npos);
  EXPECT_EQ(said, "skipped object row " + broken +
                      " that cannot be read: Invalid column type TEXT at index 5 (column `created_at`), expected INTEGER\n");
}

// Each write answers before the next list is sent: with the rollback journal
// the write has committed by then, and the other connection sees it.
TEST_F(ListingOnDiskTest, AListSentAfterAWritesAnswerSeesTheWrite) {
  const std::string id = store_.ok("create_object", R"({"type":"note","title":"First"})")
                             .find("id")->as_string();
  ASSERT_EQ(store_.ok("list_objects", "{}").as_array().front().find("id")->as_string(), id);
  for (int i = 0; i < 30; ++i) {
    const std::string title = fmt::format("Title {}", i);
    store_.ok("update_object", fmt::format(R"({{"id":{},"title":{}}})", q(id), q(title)));
    const json::Value listed = store_.ok("list_objects", "{}");
    // A task is added at the end of each round, so round i sees the note and i tasks.
    ASSERT_EQ(listed.as_array().size(), static_cast<std::size_t>(1 + i));
    // Finding the title just written at the front shows both that the list is current and that the
    // update moved the note up.
    EXPECT_EQ(listed.as_array().front().find("title")->as_string(), title);
    store_.ok("create_object", fmt::format(R"({{"type":"task","title":"Task {}"}})", i));
  }
  store_.ok("trash_object", fmt::format(R"({{"id":{}}})", q(id)));
  // The type filter hides the 30 tasks, so an empty list means the trashed note is gone.
  EXPECT_EQ(ids_of(store_.ok("list_objects", R"({"type":"note"})")).size(), 0u);
}

// Writes go on while lists run: every list is whole, sees at least what was
// committed before it was asked, and many asked at once are each answered once.
TEST_F(ListingOnDiskTest, ListsWhileObjectsAreWritten) {
  add_notes(store_, 300);
  constexpr int kWrites = 60;
  std::atomic<int> committed{0};
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      store_.create("note", fmt::format("Written {}", i), "text");
      // Raised after the create has returned, so the counter may lag behind the database but never
      // runs ahead of it.
      committed.store(i + 1);
    }
  });
  std::size_t last = 0;
  // Runs at least 20 times and goes on until the writer has finished, so lists overlap with writes
  // however fast either side is.
  for (int i = 0; i < 20 || committed.load() < kWrites; ++i) {
    // Has to be read before the list is sent. Read afterwards, it could count a note that was
    // committed after the list was taken.
    const int before = committed.load();
    const std::size_t listed = store_.ok("list_objects", R"({"limit":-1})").as_array().size();
    EXPECT_GE(listed, static_cast<std::size_t>(300 + before));
    // Nothing is deleted meanwhile, so a shorter list than the last would mean an older state was
    // read.
    EXPECT_GE(listed, last);
    last = listed;
  }
  // With the writer done the contents no longer change, and one expected text is valid for the
  // lists below.
  writer.join();

  const std::string all = as_values(store_);
  std::vector<harness::Sent> sent;
  // Sends 24 requests without waiting for any, lists at even places and searches at odd ones, so
  // that they compete for the pool.
  for (int i = 0; i < 12; ++i) {
    sent.push_back(harness::send(store_.handle(), "list_objects", R"({"limit":-1})"));
    sent.push_back(harness::send(store_.handle(), "search_objects_text", R"({"query":"text"})"));
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_TRUE(sent[i].dispatched);
    const std::string answer = sent[i].box->wait();
    if (i % 2 == 0) {
      EXPECT_EQ(answer, all);
    } else {
      // The word stands in the content of the 60 written notes alone; the first 300 have {} as
      // content and titles such as T1.
      EXPECT_EQ(json::parse(answer)->as_array().size(), static_cast<std::size_t>(kWrites));
    }
    // Checked after the wait, to catch a request that is answered twice.
    EXPECT_EQ(sent[i].box->count(), 1);
  }
}

// The app closing while lists run: the handle waits for them and each is
// answered once, whole.
TEST(ListingShutdown, ClosingWhileListsRun) {
  // The directory and the boxes live outside the block, so both outlast the handle that is closed
  // at its end.
  db::testing::TempDir dir;
  std::vector<std::shared_ptr<harness::AnswerBox>> boxes;
  {
    auto handle = harness::make_handle("");
    auto conn = db::open_database(dir.file("corvane.db"));
    ASSERT_TRUE(conn);
    db::testing::exec(**conn,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                      "SELECT 'gen-' || i, 'note', 'Row ' || i, 'some text', '{}', i, i FROM n");
    // The connection moves into the state and the state into the handle, so closing the handle
    // also ends the use of the database.
    handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
    for (int i = 0; i < 8; ++i) {
      // The answer is not awaited here, so lists can still be running when the block ends and the
      // handle is destroyed.
      auto sent = harness::send(*handle, "list_objects", R"({"limit":-1})");
      ASSERT_TRUE(sent.dispatched);
      boxes.push_back(sent.box);
    }
  }
  for (const auto& box : boxes) {
    // There is no wait before this check: the answers must already be there once the handle is
    // gone.
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(json::parse(*box->text())->as_array().size(), 2000u);
  }
}

}  // namespace
}  // namespace corvane::objects
