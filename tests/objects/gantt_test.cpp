/*
 * Checks the commands that create and delete dependencies between tasks, both in their answers and
 * in the rows they leave in `relations` and `sync_outbox`. The fixture gives each test four fresh
 * tasks and helpers that build the arguments and the expected answers. Rows that the commands
 * would not write, such as other kinds of relation, are inserted by SQL. They leave no outbox
 * entry, which the counts rely on.
 */
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

class GanttDependencies : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tasks share one title because the tests tell them apart by id alone.
    for (std::string* id : {&a_, &b_, &c_, &d_}) *id = store_.create("task", "T");
  }
  static std::string args(std::string_view pred, std::string_view succ, std::string_view kind) {
    return fmt::format(R"({{"predecessorId":{},"successorId":{},"kind":{}}})", q(pred), q(succ),
                       q(kind));
  }
  // The JSON that create answers for a stored relation; its keys differ from those of the
  // arguments.
  static std::string relation(std::string_view from, std::string_view to, std::string_view kind) {
    return fmt::format(R"({{"from_id":{},"to_id":{},"kind":{}}})", q(from), q(to), q(kind));
  }
  std::string create(std::string_view pred, std::string_view succ, std::string_view kind) {
    return store_.call("create_gantt_dependency", args(pred, succ, kind));
  }
  std::string count(std::string_view where) {
    return store_.scalar(fmt::format("SELECT count(*) FROM relations WHERE {}", where));
  }
  Store store_;
  std::string a_, b_, c_, d_;
};

// The order of the checks is kind, self-dependency, existence of the predecessor, existence of the
// successor, and then cycles. Cases that break several rules at once show which is reported first.
TEST_F(GanttDependencies, ChecksRunInOrderAndRefuseCycles) {
  // Stored: a -> b (gantt_fs), b -> c (blocks), d depends_on a (an edge a -> d),
  // and c -> d through a trashed c, which still counts.
  ASSERT_EQ(create(a_, b_, "gantt_fs"), relation(a_, b_, "gantt_fs"));
  ASSERT_EQ(create(b_, c_, "blocks"), relation(b_, c_, "blocks"));
  store_.exec(fmt::format("INSERT INTO relations VALUES ('{}', '{}', 'depends_on')", d_, a_));
  const std::string e = store_.create("task", "E");
  ASSERT_EQ(create(c_, e, "gantt_ff"), relation(c_, e, "gantt_ff"));
  store_.exec(fmt::format("UPDATE objects SET trashed_at = 1 WHERE id = '{}'", c_));

  struct Case {
    std::string pred, succ, kind, answer;
  };
  const std::string cycle = "error: dependency would create a cycle";
  // The kind is matched by exact case. The cases share one store and run in order: the refused
  // ones add nothing, and the last finds the row from the set-up.
  const Case cases[] = {
      {a_, a_, "Blocks", "error: unsupported gantt dependency kind"},
      {a_, a_, "gantt_sf", "error: unsupported gantt dependency kind"},
      {a_, b_, "depends_on", "error: unsupported gantt dependency kind"},
      {"ghost", "ghost", "blocks", "error: a task cannot depend on itself"},
      {"ghost", "none", "blocks", "error: object not found: ghost"},
      {a_, "none", "blocks", "error: object not found: none"},
      {c_, a_, "gantt_ss", cycle},   // a -> b -> c
      {e, a_, "blocks", cycle},      // a -> b -> c -> e, through the trashed c
      {d_, a_, "gantt_fs", cycle},   // d depends on a
      {a_, c_, "gantt_ss", relation(a_, c_, "gantt_ss")},
      {a_, d_, "gantt_fs", relation(a_, d_, "gantt_fs")},
      {a_, b_, "gantt_ss", relation(a_, b_, "gantt_ss")},  // a second kind, same pair
      {a_, b_, "gantt_fs", relation(a_, b_, "gantt_fs")},  // already there: answered again
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create(c.pred, c.succ, c.kind), c.answer) << c.pred << " " << c.kind << " " << c.succ;
  }
  EXPECT_EQ(count(fmt::format("from_id = '{}' AND to_id = '{}'", a_, b_)), "2");
  // Four rows from the set-up, plus a -> c, a -> d and the second kind for a -> b. The repeated a
  // -> b adds none.
  EXPECT_EQ(count("1"), "7");
  // One less than the rows, because the `depends_on` row went in by SQL.
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM sync_outbox WHERE event = 'relation.created'"), "6");
}

TEST_F(GanttDependencies, DeleteChecksTheKindAndRemovesOneRelation) {
  ASSERT_EQ(create(a_, b_, "gantt_fs"), relation(a_, b_, "gantt_fs"));
  store_.exec(fmt::format("INSERT INTO relations VALUES ('{}', '{}', 'in')", a_, b_));

  // Refused although such a row exists, so this command can't be used to remove other kinds of
  // relation.
  EXPECT_EQ(store_.call("delete_gantt_dependency", args(a_, b_, "in")),
            "error: unsupported gantt dependency kind");
  // A delete has to match kind and direction; otherwise it answers false and changes nothing.
  EXPECT_EQ(store_.call("delete_gantt_dependency", args(a_, b_, "blocks")), "false");
  EXPECT_EQ(store_.call("delete_gantt_dependency", args(b_, a_, "gantt_fs")), "false");
  EXPECT_EQ(store_.call("delete_gantt_dependency", args(a_, b_, "gantt_fs")), "true");
  EXPECT_EQ(store_.call("delete_gantt_dependency", args(a_, b_, "gantt_fs")), "false");

  // It doesn't count as a dependency either: b -> a is accepted below while this a -> b row is
  // still there.
  EXPECT_EQ(count("1"), "1");  // the "in" row stays
  // The deletes that answered false have left no event.
  EXPECT_EQ(store_.rows("SELECT event FROM sync_outbox WHERE object_type = 'relation' ORDER BY rowid"),
            (db::testing::Rows{{"relation.created"}, {"relation.deleted"}}));
  // Once removed, the edge no longer blocks the reverse dependency.
  EXPECT_EQ(create(b_, a_, "blocks"), relation(b_, a_, "blocks"));
}

}  // namespace
}  // namespace corvane::objects
