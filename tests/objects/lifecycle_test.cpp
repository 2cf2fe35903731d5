// Trash, archive and restore through dispatch_command.
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "objects/object_commands_fixture.h"
#include "objects/store.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// The doubled braces are fmt's escapes for literal ones, so the result is a payload such as
// {"id":"abc"}.
std::string id_arg(const std::string& id) { return fmt::format(R"({{"id":{}}})", q(id)); }

// Gives each test its own store and two views of the sync bookkeeping. Tests prepare states with
// plain SQL, send a command, then compare the answer, the stored row and the mark. This works
// because creating an object through the store and changing it by SQL leave no mark, so one that
// is found comes from the command.
class LifecycleTest : public ::testing::Test {
 protected:
  // Answers "<no row>" when the object has no mark, which the tests use to tell marked from
  // unmarked.
  std::string mark_of(const std::string& id) {
    return store_.scalar("SELECT rev FROM sync_local_marks WHERE object_id = '" + id + "'");
  }
  // The counter is compared as text before and after a command that should change nothing.
  std::string local_rev() {
    return store_.scalar("SELECT value FROM sync_state WHERE key = 'local_rev'");
  }
  Store store_;
};

TEST_F(LifecycleTest, TrashStampsTheTimeAdvancesTheVersionAndMarks) {
  const std::string id = store_.create("note", "Plan");
  // A version ahead of the clock shows the "old + 1" rule.
  const std::int64_t ahead = common::now_ms() + 1'000'000;
  // With the stored version 1,000,000 ms in the future, the current time would lower it. The new
  // version must therefore be the old one plus 1.
  store_.exec(fmt::format("UPDATE objects SET updated_at = {} WHERE id = '{}'", ahead, id));
  // Taken before the command, so a trash time from the clock cannot be smaller.
  const std::int64_t t0 = common::now_ms();

  const Object trashed = store_.object("trash_object", id_arg(id));
  EXPECT_GE(*trashed.trashed_at, t0);
  EXPECT_EQ(trashed.updated_at, ahead + 1);
  EXPECT_FALSE(trashed.archived_at);
  EXPECT_NE(mark_of(id), "<no row>");

  // A second trash moves the time on (an old stamp shows it) and the version
  // too.
  store_.exec("UPDATE objects SET trashed_at = 5 WHERE id = '" + id + "'");
  // Trashing is not a no-op on an object already in the Trash: the stamp of 5 is replaced and the
  // version rises again, from ahead + 1 to ahead + 2.
  const Object again = store_.object("trash_object", id_arg(id));
  EXPECT_GE(*again.trashed_at, t0);
  EXPECT_EQ(again.updated_at, ahead + 2);

  // An unknown id is answered with null rather than an error.
  EXPECT_EQ(store_.call("trash_object", id_arg("nobody")), "null");
}

// Sending expectedUpdatedAt makes the command conditional: it trashes the object if it is still an
// empty, live note at that version, and otherwise answers null and changes nothing.
TEST_F(LifecycleTest, DiscardTrashesOnlyAnUntouchedEmptyNote) {
  // The defaults describe a fresh note, and each refused case departs from them in one way, so a
  // failure points to the condition that was not checked.
  struct Case {
    const char* name;
    std::string type = "note";
    std::string title = "";
    std::string content = std::string(EMPTY_DOCUMENT);
    std::string props = "{}";
    std::int64_t version_offset = 0;
    bool child = false;
    bool trashed = false;
    bool archived = false;
    bool discarded = false;
  };
  // One trailing space leaves the document just as empty to a reader, but the content is compared
  // as exact text.
  const std::string padded = std::string(EMPTY_DOCUMENT) + " ";
  const Case cases[] = {
      {.name = "fresh", .discarded = true},
      {.name = "title of one space", .title = " "},
      {.name = "content with extra space", .content = padded},
      {.name = "props with a member", .props = R"({"a":1})"},
      {.name = "version one off", .version_offset = 1},
      {.name = "has a child", .child = true},
      {.name = "a task", .type = "task"},
      {.name = "already trashed", .trashed = true},
      {.name = "archived", .archived = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = store_.create(c.type, c.title, c.content, c.props);
    if (c.child) store_.create("note", "child", std::nullopt, std::nullopt, id);
    if (c.trashed) store_.exec("UPDATE objects SET trashed_at = 7 WHERE id = '" + id + "'");
    if (c.archived) store_.exec("UPDATE objects SET archived_at = 7 WHERE id = '" + id + "'");
    // Read after the setup, so the version sent below is the current one and an offset of 1 is
    // what makes it stale.
    const Object before = store_.read(id);

    const std::string answer =
        store_.call("trash_object", fmt::format(R"({{"id":{},"expectedUpdatedAt":{}}})", q(id),
                                                before.updated_at + c.version_offset));
    const Object after = store_.read(id);
    if (c.discarded) {
      auto answered = json::parse(answer);
      ASSERT_TRUE(answered) << answer;
      // The answer must describe the row as stored after the change, not as it was before.
      EXPECT_EQ(object_from_json(*answered), after);
      EXPECT_TRUE(after.trashed_at);
      // The trash time and the version share one clock reading. If a note at version 1000 is
      // trashed at 1000, the version becomes 1001; if trashed at 1500, both are 1500.
      EXPECT_EQ(after.updated_at, std::max(*after.trashed_at, before.updated_at + 1));
      EXPECT_NE(mark_of(id), "<no row>");
    } else {
      EXPECT_EQ(answer, "null");
      // Comparing whole objects shows that a refusal leaves the version alone too, and no mark
      // means there is nothing for sync to pick up.
      EXPECT_EQ(after, before);
      EXPECT_EQ(mark_of(id), "<no row>");
    }
  }
}

TEST_F(LifecycleTest, ArchiveAdvancesTheVersionEachTime) {
  const std::string id = store_.create("note", "Plan");
  // A version ahead of the clock shows the "old + 1" rule.
  const std::int64_t ahead = common::now_ms() + 1'000'000;
  store_.exec(fmt::format("UPDATE objects SET updated_at = {} WHERE id = '{}'", ahead, id));

  // Archiving sets its own stamp and leaves the trash stamp empty; the two states are independent.
  const Object first = store_.object("archive_object", id_arg(id));
  EXPECT_EQ(first.updated_at, ahead + 1);
  ASSERT_TRUE(first.archived_at);
  EXPECT_FALSE(first.trashed_at);
  const Object second = store_.object("archive_object", id_arg(id));
  EXPECT_EQ(second.updated_at, ahead + 2);
  // Both calls can fall in the same millisecond, so the stamps may be equal. The version has no
  // such tie, because it rises by at least 1.
  EXPECT_GE(*second.archived_at, *first.archived_at);
  EXPECT_NE(mark_of(id), "<no row>");

  // No row: null, and the revision counter stays where it was.
  const std::string rev = local_rev();
  EXPECT_EQ(store_.call("archive_object", id_arg("nobody")), "null");
  EXPECT_EQ(local_rev(), rev);
}

TEST_F(LifecycleTest, RestoreClearsTrashAndArchiveTogether) {
  const std::string archived = store_.create("note", "A");
  const std::string both = store_.create("note", "B");
  store_.exec("UPDATE objects SET archived_at = 3 WHERE id = '" + archived + "'");
  // An object can be archived and in the Trash at once, and a single restore has to clear both.
  store_.exec("UPDATE objects SET archived_at = 3, trashed_at = 4 WHERE id = '" + both + "'");
  const Object before = store_.read(both);
  const std::int64_t t0 = common::now_ms();

  EXPECT_FALSE(store_.object("restore_object", id_arg(archived)).archived_at);
  const Object restored = store_.object("restore_object", id_arg(both));
  EXPECT_FALSE(restored.archived_at);
  EXPECT_FALSE(restored.trashed_at);
  // A lower bound is enough here, since the clock may have moved on between t0 and the command.
  EXPECT_GE(restored.updated_at, std::max(t0, before.updated_at + 1));
  EXPECT_NE(mark_of(both), "<no row>");

  EXPECT_EQ(store_.call("restore_object", id_arg("nobody")), "null");
}

// Trashing touches the folder's own row and nothing below it. Children keep their parent_id, which
// is what lets a restore bring the tree back without repairing any links.
TEST_F(LifecycleTest, TrashingAFolderLeavesItsChildrenLiveAndRestoreBringsItBack) {
  const std::string folder = store_.create("folder", "Projects");
  const std::string child = store_.create("note", "Inside", std::nullopt, std::nullopt, folder);
  const std::string grandchild =
      store_.create("note", "Deeper", std::nullopt, std::nullopt, child);

  store_.ok("trash_object", id_arg(folder));
  for (const std::string& id : {child, grandchild}) {
    const Object o = store_.read(id);
    EXPECT_FALSE(o.trashed_at) << id;
    EXPECT_TRUE(o.parent_id) << id;
  }
  EXPECT_EQ(store_.read(child).parent_id, folder);
  // The child is still listed under its (trashed) folder, and the folder is
  // in the Trash and no longer a root.
  EXPECT_EQ(store_.ok("query_objects", fmt::format(R"({{"parentId":{}}})", q(folder)))
                .as_array()
                .size(),
            1u);
  const std::string trash = json::write(store_.ok("list_trash", "{}"));
  EXPECT_NE(trash.find(folder), std::string::npos);
  // The search covers the whole answer text, including parent ids. The child must therefore not be
  // promoted to a root while its folder is in the Trash.
  EXPECT_EQ(json::write(store_.ok("list_root_objects", "{}")).find(folder), std::string::npos);

  store_.ok("restore_object", id_arg(folder));
  EXPECT_FALSE(store_.read(folder).trashed_at);
  EXPECT_NE(json::write(store_.ok("list_root_objects", "{}")).find(folder), std::string::npos);
  EXPECT_EQ(store_.ok("list_trash", "{}").as_array().size(), 0u);
  // The deeper link is checked as well, because neither the trash nor the restore should rewrite
  // it.
  EXPECT_EQ(store_.read(grandchild).parent_id, child);
}

TEST_F(LifecycleTest, ArgumentsAreDecodedBeforeAnythingRuns) {
  const std::string id = store_.create("note", "");
  // The message names both the argument and the command, and its full text is compared.
  EXPECT_EQ(store_.call("trash_object", "{}"),
            "error: invalid args `id` for command `trash_object`: command trash_object missing "
            "required key id");
  // A number written as a string is refused, not converted.
  EXPECT_TRUE(store_.call("trash_object", fmt::format(R"({{"id":{},"expectedUpdatedAt":"1"}})",
                                                      q(id)))
                  .starts_with("error: invalid args `expectedUpdatedAt` for command `trash_object`"));
  // A null expected version is none: the object goes to the Trash.
  EXPECT_TRUE(store_.object("trash_object",
                            fmt::format(R"({{"id":{},"expectedUpdatedAt":null}})", q(id)))
                  .trashed_at);
}

}  // namespace
}  // namespace corvane::objects
