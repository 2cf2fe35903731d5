// delete_object through dispatch_command: what goes with the object, the
// media files only it referred to, and the hold of an open AI cleanup.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "common/clock.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_tables.h"
#include "objects/lifecycle.h"
#include "objects/store.h"

namespace corvane::objects {
namespace {

using db::testing::Rows;
using db::testing::TempDir;

// Tests compare this text whole, "error: " prefix included, so a change of wording in the command
// has to be made here too.
constexpr const char* kHeldText =
    "error: This note was moved to the Trash by an AI cleanup and can be undone for 24 hours. It "
    "can be deleted for good after that.";

// A workspace whose application-data folder lies in a temporary folder.
class PermanentDeleteTest : public ::testing::Test {
 protected:
  // An in-memory SQLite database exists only within its own connection, so the tests and the
  // command have to share the one held by state_. The assertion stops the set-up before a failed
  // open could be dereferenced.
  void SetUp() override {
    handle_ = corvane::testing::make_handle(home_.path().string());
    auto conn = db::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().to_string();
    state_ = std::make_shared<app::AppState>(std::move(*conn));
    handle_->manage(state_);
  }

  // The id goes into the JSON unescaped, so it must hold no quote or backslash. The answer is
  // "true", "false" or a text that begins with "error: ".
  std::string del(const std::string& id) {
    return corvane::testing::call(*handle_, "delete_object", fmt::format(R"({{"id":"{}"}})", id));
  }
  // A failed create is recorded as a test failure and gives an empty id, so the test runs on and
  // later checks may fail as a consequence.
  std::string create(std::string_view title, std::string_view content = "{}",
                     std::optional<std::string_view> parent = std::nullopt) {
    auto conn = state_->db.lock();
    auto o = create_object(**conn, "note", title, content, std::nullopt, parent);
    EXPECT_TRUE(o) << o.error().to_string();
    return o ? o->id : "";
  }
  // Like the other helpers here, takes the lock for its own statement and releases it on return. A
  // test that already holds the lock uses db::testing on its connection instead.
  void exec(std::string_view sql) {
    auto conn = state_->db.lock();
    db::testing::exec(**conn, sql);
  }
  std::string scalar(std::string_view sql) {
    auto conn = state_->db.lock();
    return db::testing::scalar(**conn, sql);
  }
  Rows rows(std::string_view sql) {
    auto conn = state_->db.lock();
    return db::testing::query(**conn, sql);
  }
  std::filesystem::path media() { return home_.path() / "com.corvane.app" / "media"; }
  // The stream is a temporary, so the file is closed by the end of the statement. Its bytes don't
  // matter, as the tests look only at whether the file exists.
  void write_media(const std::string& name) {
    std::filesystem::create_directories(media());
    std::ofstream(media() / name) << "image bytes";
  }
  // Opens a cleanup undo record over `items` (JSON text) whose window closes
  // `until_offset` ms from now.
  void hold(std::string_view operation, std::string_view items, std::int64_t until_offset,
            bool undone = false) {
    {
      // The inner block gives the lock back before exec() below takes it again.
      auto conn = state_->db.lock();
      ASSERT_TRUE(mcp::ensure_cleanup_tables(**conn));
    }
    const std::int64_t now = common::now_ms();
    // The values go in by position: the fourth is undo_until, and the last stays NULL for a record
    // that was not undone. With an offset of 60'000 the window is open for another minute. The
    // items stand inside SQL quotes, so they must hold no apostrophe.
    exec(fmt::format("INSERT INTO mcp_cleanup_undo VALUES ('{}', 'r', {}, {}, '{}', {})", operation,
                     now, now + until_offset, items, undone ? std::to_string(now) : "NULL"));
  }

  // Declared first and therefore destroyed last, so the folder object outlives the handle that was
  // built on its path.
  TempDir home_;
  std::unique_ptr<app::AppHandle> handle_;
  std::shared_ptr<app::AppState> state_;
};

TEST_F(PermanentDeleteTest, RemovesRowHistoryAndEveryRelationWithTombstones) {
  const std::string target = create("Target");
  const std::string folder = create("Folder");
  const std::string child = create("Child", "{}", target);
  const std::string linker = create("Linker", "see [[Target]]");
  // Here {0} is the linker, {1} the target and {2} the folder. With the child's "in" link made by
  // create(), five relations touch the target: two arriving, two leaving and one to itself.
  exec(fmt::format("INSERT INTO relations VALUES ('{0}', '{1}', 'links_to'), ('{1}', '{2}', "
                   "'blocks'), ('{1}', '{1}', 'self'), ('{1}', '{2}', 'in')",
                   linker, target, folder));
  exec(fmt::format("INSERT INTO history (object_id, ts, patch, source) VALUES ('{}', 1, '{{}}', "
                   "'local')",
                   target));
  // Drops whatever the set-up queued, so that the last check sees only what the delete writes.
  exec("DELETE FROM sync_outbox");
  // Read before the delete, so it is a lower bound for the tombstone's stamp whatever the clock
  // shows.
  const std::int64_t t0 = common::now_ms();

  EXPECT_EQ(del(target), "true");
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE id = '" + target + "'"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM history WHERE object_id = '" + target + "'"), "0");
  EXPECT_EQ(scalar(fmt::format("SELECT count(*) FROM relations WHERE from_id = '{0}' OR to_id = "
                               "'{0}'",
                               target)),
            "0");
  // One tombstone per removed relation, all stamped alike.
  EXPECT_EQ(rows(fmt::format("SELECT from_id = '{0}', to_id = '{0}', kind FROM "
                             "sync_relation_tombstones ORDER BY kind, from_id = '{0}'",
                             target)),
            (Rows{{"1", "0", "blocks"}, {"0", "1", "in"}, {"1", "0", "in"},
                  {"0", "1", "links_to"}, {"1", "1", "self"}}));
  EXPECT_EQ(scalar("SELECT count(DISTINCT deleted_at) FROM sync_relation_tombstones"), "1");
  EXPECT_GE(std::stoll(scalar("SELECT deleted_at FROM sync_tombstones WHERE object_id = '" +
                              target + "'")),
            t0);
  // The child becomes a root; the linking note keeps its text.
  EXPECT_EQ(scalar("SELECT count(*) FROM relations WHERE from_id = '" + child + "'"), "0");
  EXPECT_EQ(scalar("SELECT content FROM objects WHERE id = '" + linker + "'"), "see [[Target]]");
  // This one row is all the delete queued: the five removed relations leave tombstones but no
  // outbox entries of their own.
  EXPECT_EQ(rows("SELECT event, object_type FROM sync_outbox"),
            (Rows{{"object.deleted", "note"}}));
}

TEST_F(PermanentDeleteTest, TripleReadsListEachRelationOnceAndRefuseNonText) {
  // The self relation matches "o" at both ends and must still come back once. The last row, from
  // "p" to "q", does not touch "o" and must stay out.
  exec("INSERT INTO relations VALUES ('o', 'o', 'self'), ('o', 'p', 'in'), ('q', 'o', 'in'), "
       "('o', 'r', 'in'), ('p', 'q', 'in')");
  // The lock is held to the end of the test, which is why the later insert goes through
  // db::testing::exec and not through the fixture's exec().
  auto conn = state_->db.lock();
  auto all = relation_triples_of(**conn, "o");
  ASSERT_TRUE(all) << all.error().to_string();
  // Sorting by all three fields keeps the comparison independent of the order in which the rows
  // are read.
  std::sort(all->begin(), all->end(), [](const Relation& x, const Relation& y) {
    return std::tie(x.from_id, x.to_id, x.kind) < std::tie(y.from_id, y.to_id, y.kind);
  });
  EXPECT_EQ(*all, (std::vector<Relation>{{"o", "o", "self"}, {"o", "p", "in"}, {"o", "r", "in"},
                                         {"q", "o", "in"}}));
  auto parents = parent_link_triples(**conn, "o");
  ASSERT_TRUE(parents);
  // Only the links to "p" and "r" count: "q" in "o" is a child's link, and the self relation has
  // another kind.
  EXPECT_EQ(parents->size(), 2u);
  EXPECT_TRUE(relation_triples_of(**conn, "nobody")->empty());

  db::testing::exec(**conn, "INSERT INTO relations VALUES ('o', NULL, 'in')");
  // The NULL end makes each read fail as a whole. Skipping the row instead would hand the caller a
  // list that looks complete.
  EXPECT_FALSE(parent_link_triples(**conn, "o"));
  EXPECT_FALSE(relation_triples_of(**conn, "o"));
}

TEST_F(PermanentDeleteTest, AnUnknownIdAnswersFalseWritesNoTombstoneButClearsItsHistory) {
  exec("INSERT INTO history (object_id, ts, patch, source) VALUES ('gone', 1, '{}', 'local')");
  EXPECT_EQ(del("gone"), "false");
  // The history goes by the object's id alone, with no object row needed, while the answer and the
  // tombstone depend on that row.
  EXPECT_EQ(scalar("SELECT count(*) FROM history"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_tombstones"), "0");
}

TEST_F(PermanentDeleteTest, ASecondDeleteAnswersFalseAndKeepsTheFirstTombstone) {
  const std::string id = create("Once");
  EXPECT_EQ(del(id), "true");
  const std::string first = scalar("SELECT deleted_at FROM sync_tombstones");
  EXPECT_EQ(del(id), "false");
  // Had the second call stamped the id again, this value could move forward although nothing was
  // deleted.
  EXPECT_EQ(scalar("SELECT deleted_at FROM sync_tombstones"), first);
}

TEST_F(PermanentDeleteTest, RemovesOnlyTheMediaFilesNothingElseMentions) {
  const std::string own = "0a1b2c3d-0000-4000-8000-00000000000a.png";
  const std::string shared = "0a1b2c3d-0000-4000-8000-00000000000b.jpg";
  const std::string in_history = "0a1b2c3d-0000-4000-8000-00000000000c.gif";
  const std::string in_props = "0a1b2c3d-0000-4000-8000-00000000000d.webp";
  const std::string unrelated = "0a1b2c3d-0000-4000-8000-00000000000e.png";
  // The unrelated file is mentioned by no object at all. It must survive, since the delete looks
  // only at files the object itself refers to and does not sweep the folder.
  for (const auto& name : {own, shared, in_history, in_props, unrelated}) write_media(name);

  const std::string id =
      create("Album", fmt::format("![](media/{}) ![](media/{}) ![](media/{})", own, shared,
                                  in_history));
  // The cover is named nowhere but in props, so its removal shows that props are searched for
  // media names as well as content.
  exec(fmt::format(R"(UPDATE objects SET props = '{{"cover":"media/{}"}}' WHERE id = '{}')",
                   in_props, id));
  // Another note mentions one file by an upper-case stem; a history entry of
  // a third keeps another one alive.
  std::string upper = shared;
  // The extension is raised too, so the other note names
  // "0A1B2C3D-0000-4000-8000-00000000000B.JPG" and the match has to ignore case. The cast is
  // needed because std::toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  create("Other", "media/" + upper);
  const std::string third = create("Third");
  exec(fmt::format("INSERT INTO history (object_id, ts, patch, source) VALUES ('{}', 1, "
                   "'media/{}', 'local')",
                   third, in_history));

  EXPECT_EQ(del(id), "true");
  EXPECT_FALSE(std::filesystem::exists(media() / own));
  EXPECT_FALSE(std::filesystem::exists(media() / in_props));
  EXPECT_TRUE(std::filesystem::exists(media() / shared));
  EXPECT_TRUE(std::filesystem::exists(media() / in_history));
  EXPECT_TRUE(std::filesystem::exists(media() / unrelated));
}

TEST_F(PermanentDeleteTest, AnObjectHeldByAnOpenCleanupIsRefused) {
  const std::string held = create("Held", "media/0a1b2c3d-0000-4000-8000-00000000000a.png");
  const std::string parent = create("Parent");
  exec(fmt::format("INSERT INTO relations VALUES ('{}', '{}', 'in')", held, parent));
  exec(fmt::format("INSERT INTO history (object_id, ts, patch, source) VALUES ('{}', 1, '{{}}', "
                   "'local')",
                   held));
  write_media("0a1b2c3d-0000-4000-8000-00000000000a.png");
  // The items are a JSON array of objects, and the "id" key ties the record to the note.
  hold("open", fmt::format(R"([{{"id":"{}","title":"Held"}}])", held), 60'000);

  // The refusal has to come before any change: the checks below find the row, its history, its
  // relation and its file in place and no tombstone.
  EXPECT_EQ(del(held), kHeldText);
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE id = '" + held + "'"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM history WHERE object_id = '" + held + "'"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM relations WHERE from_id = '" + held + "'"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_tombstones"), "0");
  EXPECT_TRUE(std::filesystem::exists(media() / "0a1b2c3d-0000-4000-8000-00000000000a.png"));

  // Once the window has closed, the same call deletes it.
  exec("UPDATE mcp_cleanup_undo SET undo_until = " + std::to_string(common::now_ms() - 1));
  EXPECT_EQ(del(held), "true");
  EXPECT_FALSE(std::filesystem::exists(media() / "0a1b2c3d-0000-4000-8000-00000000000a.png"));
}

TEST_F(PermanentDeleteTest, OnlyOpenRecordsHold) {
  const std::string undone = create("Undone");
  const std::string other = create("Other");
  // Both windows are open for a minute, so only the undone mark of the first record can explain
  // the different answers.
  hold("undone", fmt::format(R"([{{"id":"{}"}}])", undone), 60'000, /*undone=*/true);
  hold("elsewhere", fmt::format(R"([{{"id":"{}"}}])", other), 60'000);
  EXPECT_EQ(del(undone), "true");
  EXPECT_EQ(del(other), kHeldText);
}

TEST_F(PermanentDeleteTest, AFailedCommitRollsBackAndLeavesNoTransactionOpen) {
  const std::string id = create("Pinned");
  const std::string child = create("Child", "{}", id);
  exec("CREATE TABLE pin (object_id TEXT REFERENCES objects (id) DEFERRABLE INITIALLY DEFERRED)");
  exec("INSERT INTO pin VALUES ('" + id + "')");

  // The deferred reference lets the DELETE itself pass and is checked at COMMIT, which then fails.
  // SQLite keeps the transaction open after such a failure, so the command has to roll back
  // itself.
  EXPECT_EQ(del(id), "error: FOREIGN KEY constraint failed");
  {
    auto conn = state_->db.lock();
    EXPECT_FALSE((*conn)->in_transaction());
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE id = '" + id + "'"), "1");
  // The child's link was removed within the same transaction, so the rollback must bring it back
  // along with the object.
  EXPECT_EQ(scalar("SELECT count(*) FROM relations WHERE from_id = '" + child + "'"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_tombstones"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_relation_tombstones"), "0");
  // Later commands run their own transactions as usual.
  exec("DELETE FROM pin");
  EXPECT_EQ(del(id), "true");
}

}  // namespace
}  // namespace corvane::objects
