// move_object through dispatch_command: the descendant guard, the relation
// bookkeeping of a re-parenting, and the refusal of an unknown object.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objects/lifecycle.h"
#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;
using db::testing::Rows;

// root ─ a ─ b ─ c, plus a separate d, a trashed t and an archived z.
class MoveTest : public ::testing::Test {
 protected:
  // The tree is built top down, because each create needs the id of the parent it hangs under. d,
  // t and z get no parent.
  void SetUp() override {
    root_ = store_.create("folder", "root");
    a_ = store_.create("note", "a", std::nullopt, std::nullopt, root_);
    b_ = store_.create("note", "b", std::nullopt, std::nullopt, a_);
    c_ = store_.create("note", "c", std::nullopt, std::nullopt, b_);
    d_ = store_.create("note", "d");
    t_ = store_.create("note", "t");
    z_ = store_.create("note", "z");
    // Trash and archive stamps are written straight into the rows, so the tests rest on no other
    // command to reach these states.
    store_.exec("UPDATE objects SET trashed_at = 1 WHERE id = '" + t_ + "'");
    store_.exec("UPDATE objects SET archived_at = 1 WHERE id = '" + z_ + "'");
  }

  // Both ids pass through q to become JSON string literals, and the doubled braces are fmt
  // escapes: ids x and y give {"id":"x","newParentId":"y"}. The key newParentId is always sent
  // here, so tests that need it absent or null build their own payload.
  std::string move(const std::string& id, const std::string& parent) {
    return store_.call("move_object",
                       fmt::format(R"({{"id":{},"newParentId":{}}})", q(id), q(parent)));
  }
  // Everything a move writes: relations, their stamps and tombstones, the
  // revision marks and the outbox.
  Rows bookkeeping() {
    Rows all;
    // Queries that can return several rows are ordered, since snapshots are compared row by row
    // and SQLite promises no order without ORDER BY.
    for (const char* sql :
         {"SELECT from_id, to_id, kind FROM relations ORDER BY 1, 2, 3",
          "SELECT * FROM sync_relation_state ORDER BY 1, 2, 3",
          "SELECT * FROM sync_relation_tombstones ORDER BY 1, 2, 3",
          "SELECT object_id, rev FROM sync_local_marks ORDER BY 1",
          "SELECT value FROM sync_state WHERE key = 'local_rev'",
          "SELECT count(*) FROM sync_outbox"}) {
      for (auto& row : store_.rows(sql)) all.push_back(row);
      // The marker closes one query's rows, so a row that leaves one table while an equal one
      // appears in the next cannot pass as unchanged.
      all.push_back({"--"});
    }
    return all;
  }
  Rows outbox_relations() {
    return store_.rows(
        "SELECT event, json_extract(payload, '$.from_id'), json_extract(payload, '$.to_id') "
        "FROM sync_outbox WHERE object_type = 'relation' ORDER BY rowid");
  }

  Store store_;
  std::string root_, a_, b_, c_, d_, t_, z_;
};

TEST_F(MoveTest, ForbiddenParentsAreRefusedAndChangeNothing) {
  // One snapshot serves all the cases, so a write left behind by one refused move also fails the
  // cases after it.
  const Rows before = bookkeeping();
  const struct {
    const char* name;
    std::string id;
    std::string parent;
  } cases[] = {
      {"itself", a_, a_},
      {"its child", a_, b_},
      {"its grandchild", a_, c_},
      {"a trashed object", a_, t_},
      {"no object", a_, "nobody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(move(c.id, c.parent), "error: Query is not read-only");
    EXPECT_EQ(bookkeeping(), before);
  }
}

TEST_F(MoveTest, AnUnknownObjectIsRefusedInsteadOfGettingAParent) {
  const Rows before = bookkeeping();
  EXPECT_EQ(move("ghost", d_), "error: object not found: ghost");
  // Without newParentId there is no parent to check, so this refusal has to come from the missing
  // object itself.
  EXPECT_EQ(store_.call("move_object", R"({"id":"ghost"})"), "error: object not found: ghost");
  EXPECT_EQ(bookkeeping(), before);
}

TEST_F(MoveTest, ReparentingTombstonesTheOldLinkAndQueuesOnlyTheNewOne) {
  // Clears whatever SetUp queued, so the outbox check below sees only entries of this move.
  store_.exec("DELETE FROM sync_outbox");
  EXPECT_EQ(move(b_, d_), "null");

  EXPECT_EQ(store_.read(b_).parent_id, d_);
  EXPECT_EQ(store_.rows("SELECT to_id FROM relations WHERE from_id = '" + b_ + "'"), Rows{{d_}});
  EXPECT_EQ(store_.rows("SELECT from_id, to_id, kind FROM sync_relation_tombstones"),
            (Rows{{b_, a_, "in"}}));
  // The removal is silent; the new link is announced.
  EXPECT_EQ(outbox_relations(), (Rows{{"relation.created", b_, d_}}));
  EXPECT_NE(store_.scalar("SELECT rev FROM sync_local_marks WHERE object_id = '" + b_ + "'"),
            "<no row>");
  // The subtree moves along.
  EXPECT_EQ(store_.read(c_).parent_id, b_);
}

TEST_F(MoveTest, WithoutAParentTheObjectBecomesARoot) {
  EXPECT_EQ(store_.call("move_object", fmt::format(R"({{"id":{}}})", q(a_))), "null");
  EXPECT_FALSE(store_.read(a_).parent_id);
  // This has to run before c is moved below: detaching c from b would add a second 'in' tombstone
  // to the result.
  EXPECT_EQ(store_.rows("SELECT from_id, to_id FROM sync_relation_tombstones WHERE kind = 'in'"),
            (Rows{{a_, root_}}));
  EXPECT_NE(json::write(store_.ok("list_root_objects", "{}")).find(a_), std::string::npos);

  // An explicit null must act like the missing key. c still hangs under b at this point, so the
  // check cannot pass merely because c was a root already.
  EXPECT_EQ(store_.call("move_object", fmt::format(R"({{"id":{},"newParentId":null}})", q(c_))),
            "null");
  EXPECT_FALSE(store_.read(c_).parent_id);
}

TEST_F(MoveTest, AnArchivedParentIsAccepted) {
  EXPECT_EQ(move(d_, z_), "null");
  EXPECT_EQ(store_.read(d_).parent_id, z_);
}

TEST_F(MoveTest, EveryParentLinkGoesBeforeTheNewOneIsAdded) {
  // The row is inserted directly to give c two parents at once, b from SetUp and d from here. A
  // move that removed just one of them would leave a stray link beside root.
  store_.exec("INSERT INTO relations (from_id, to_id, kind) VALUES ('" + c_ + "', '" + d_ +
              "', 'in')");
  EXPECT_EQ(move(c_, root_), "null");
  EXPECT_EQ(store_.rows("SELECT to_id FROM relations WHERE from_id = '" + c_ + "'"),
            Rows{{root_}});
  // One tombstone for each removed link, to b and to d.
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM sync_relation_tombstones WHERE from_id = '" + c_ +
                          "'"),
            "2");
}

TEST_F(MoveTest, MovingUnderTheSameParentRenewsTheLinkStamp) {
  const std::string stamp = "SELECT created_at FROM sync_relation_state WHERE from_id = '" + b_ + "'";
  // An old creation stamp shows that the link was removed and added again.
  store_.exec("UPDATE sync_relation_state SET created_at = 1 WHERE from_id = '" + b_ + "'");
  EXPECT_EQ(move(b_, a_), "null");
  EXPECT_GT(std::stoll(store_.scalar(stamp)), 1);
  EXPECT_EQ(store_.read(b_).parent_id, a_);
}

TEST_F(MoveTest, AFailedCommitRollsBackAndLeavesNoTransactionOpen) {
  // A deferred foreign key on b's parent link makes COMMIT fail once the
  // move has removed that link.
  store_.exec("CREATE TABLE pin (f TEXT, t TEXT, k TEXT, FOREIGN KEY (f, t, k) REFERENCES "
              "relations (from_id, to_id, kind) DEFERRABLE INITIALLY DEFERRED)");
  // The pin refers to the existing link from b to a, so this insert commits without trouble; the
  // constraint breaks only when the move drops that link.
  store_.exec("INSERT INTO pin VALUES ('" + b_ + "', '" + a_ + "', 'in')");
  const Rows before = bookkeeping();

  EXPECT_EQ(move(b_, d_), "error: FOREIGN KEY constraint failed");
  // SQLite keeps a transaction open when COMMIT fails on a deferred foreign key, so the command
  // has to roll back explicitly.
  EXPECT_FALSE(store_.with_conn([](sqlite::Connection& c) { return c.in_transaction(); }));
  EXPECT_EQ(bookkeeping(), before);
  // The next command begins its own transaction as usual.
  EXPECT_EQ(move(d_, a_), "null");
}

}  // namespace
}  // namespace corvane::objects
