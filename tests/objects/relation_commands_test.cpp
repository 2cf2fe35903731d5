/*
 * Drives the relation commands through the store and checks both their answers and what they leave
 * in the tables. A change to a relation touches several of these at once: the relation row, its
 * state or tombstone stamp, and the outbox. The kind decides the rules: "in" is handled as a move
 * of the child, dependency kinds must not close a cycle, and other kinds are stored as they come.
 * The list commands are checked for duplicates, unknown ids and their size limit.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;
using Rows = db::testing::Rows;

// The values are quoted by q(), while the keys go in as they are. The keys are parameters because
// create_gantt_dependency names its two ends differently.
std::string triple(std::string_view first_key, std::string_view first, std::string_view second_key,
                   std::string_view second, std::string_view kind) {
  return fmt::format(R"({{"{}":{},"{}":{},"kind":{}}})", first_key, q(first), second_key, q(second),
                     q(kind));
}
// Arguments use camel-case keys, whereas the answers built by relation_json() use snake case.
std::string relation_args(std::string_view from, std::string_view to, std::string_view kind) {
  return triple("fromId", from, "toId", to, kind);
}
// Answers are compared as text, so the order of the keys here is part of what is checked.
std::string relation_json(std::string_view from, std::string_view to, std::string_view kind) {
  return fmt::format(R"({{"from_id":{},"to_id":{},"kind":{}}})", q(from), q(to), q(kind));
}

// Each test gets a fresh store with three notes and no relations between them, so counts over
// whole tables start from a known state.
class RelationCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = store_.create("note", "A");
    b_ = store_.create("note", "B");
    c_ = store_.create("note", "C");
  }
  std::string create(std::string_view from, std::string_view to, std::string_view kind) {
    return store_.call("create_relation", relation_args(from, to, kind));
  }
  // Every relation as "from>to:kind", sorted, joined by spaces.
  std::string relation_rows() {
    std::string out;
    for (const auto& row :
         store_.rows("SELECT from_id || '>' || to_id || ':' || kind FROM relations ORDER BY 1")) {
      out += (out.empty() ? "" : " ") + row[0];
    }
    return out;
  }
  // The text is put straight after FROM, so a caller may add a condition, as in count("sync_outbox
  // WHERE object_type = 'relation'").
  std::string count(std::string_view table) {
    return store_.scalar(fmt::format("SELECT count(*) FROM {}", table));
  }
  Store store_;
  std::string a_, b_, c_;
};

TEST_F(RelationCommands, AddRemoveAddStampsOneApartWithTheirOutboxEntries) {
  // A tombstone stamped far ahead of the clock makes each stamp come from the
  // stored ones, so the three changes carry f+1, f+2, f+3 whatever the clock.
  const std::int64_t f = common::now_ms() + 1'000'000'000;
  // The lead of 1'000'000'000 ms is about eleven and a half days, so the clock stays behind it
  // throughout the test. The tombstone names the very relation that is added next, and the add has
  // to remove it.
  store_.exec(fmt::format("INSERT INTO sync_relation_tombstones VALUES ('{}', '{}', 'cites', {})",
                          a_, b_, f));

  EXPECT_EQ(create(a_, b_, "cites"), relation_json(a_, b_, "cites"));
  EXPECT_EQ(count("sync_relation_tombstones"), "0");
  EXPECT_EQ(store_.call("delete_relation", relation_args(a_, b_, "cites")), "true");
  // The first add took f + 1, so the removal comes one later. Equal stamps would not tell which of
  // the two changes was the last.
  EXPECT_EQ(store_.scalar("SELECT deleted_at FROM sync_relation_tombstones"),
            std::to_string(f + 2));
  EXPECT_EQ(create(a_, b_, "cites"), relation_json(a_, b_, "cites"));

  EXPECT_EQ(count("sync_relation_tombstones"), "0");
  EXPECT_EQ(store_.scalar("SELECT created_at FROM sync_relation_state"), std::to_string(f + 3));
  // The payload has its keys in alphabetical order, unlike the command's answer, and the text
  // comparison depends on that.
  const auto payload = [&](std::string_view key, std::int64_t stamp) {
    return fmt::format(R"({{"{}":{},"from_id":"{}","kind":"cites","to_id":"{}"}})", key, stamp, a_,
                       b_);
  };
  // The object_id of a relation entry is its "from" end, and occurred_at equals the stamp inside
  // the payload.
  EXPECT_EQ(store_.rows("SELECT event, object_id, occurred_at, payload FROM sync_outbox "
                        "WHERE object_type = 'relation' ORDER BY rowid"),
            (Rows{{"relation.created", a_, std::to_string(f + 1), payload("created_at", f + 1)},
                  {"relation.deleted", a_, std::to_string(f + 2), payload("deleted_at", f + 2)},
                  {"relation.created", a_, std::to_string(f + 3), payload("created_at", f + 3)}}));
}

TEST_F(RelationCommands, RepeatedAddsAndAbsentRemovalsWriteNothing) {
  ASSERT_EQ(create(a_, b_, "cites"), relation_json(a_, b_, "cites"));
  const std::string state = store_.scalar("SELECT created_at FROM sync_relation_state");

  // A repeated add answers like the first one, so the caller cannot tell them apart. Only the
  // unchanged stamp and outbox below show that nothing was written.
  EXPECT_EQ(create(a_, b_, "cites"), relation_json(a_, b_, "cites"));
  EXPECT_EQ(store_.call("delete_relation", relation_args(a_, c_, "cites")), "false");
  // Kinds are matched by case, so "Cites" is a different relation, and one that does not exist.
  EXPECT_EQ(store_.call("delete_relation", relation_args(a_, b_, "Cites")), "false");

  EXPECT_EQ(relation_rows(), a_ + ">" + b_ + ":cites");
  EXPECT_EQ(store_.scalar("SELECT created_at FROM sync_relation_state"), state);
  EXPECT_EQ(count("sync_relation_tombstones"), "0");
  EXPECT_EQ(count("sync_outbox WHERE object_type = 'relation'"), "1");
}

TEST_F(RelationCommands, CreateChecksKindThenEndsInOrder) {
  store_.exec(fmt::format("UPDATE objects SET trashed_at = 5 WHERE id = '{}'", c_));
  struct Case {
    std::string from, to, kind, answer;
  };
  // The fourth case has a blank kind and two unknown ends, and the kind is reported; the fifth has
  // two unknown ends, and the first is reported. U+3000 is the ideographic space, so blank means
  // more than ASCII blanks.
  const Case cases[] = {
      {a_, b_, "", "error: relation kind cannot be empty"},
      {a_, b_, "   ", "error: relation kind cannot be empty"},
      {a_, b_, "\u3000\n", "error: relation kind cannot be empty"},
      {"nope", "none", "   ", "error: relation kind cannot be empty"},
      {"nope", "none", "cites", "error: object not found: nope"},
      {a_, "none", "cites", "error: object not found: none"},
      // Stored as received; a trashed end counts as existing; self is fine.
      {a_, b_, " in ", relation_json(a_, b_, " in ")},
      {a_, c_, "cites", relation_json(a_, c_, "cites")},
      {a_, a_, "same", relation_json(a_, a_, "same")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create(c.from, c.to, c.kind), c.answer) << "kind '" << c.kind << "'";
  }
  // Only the last three cases are stored.
  EXPECT_EQ(count("relations"), "3");
  // " in " is not "in": the child's revision is not marked.
  EXPECT_EQ(count("sync_local_marks"), "0");
}

TEST_F(RelationCommands, InRelationsPassTheMoveGuard) {
  // b under a, c under b.
  ASSERT_EQ(create(b_, a_, "in"), relation_json(b_, a_, "in"));
  ASSERT_EQ(create(c_, b_, "in"), relation_json(c_, b_, "in"));
  EXPECT_EQ(store_.rows("SELECT object_id FROM sync_local_marks ORDER BY rev"),
            (Rows{{b_}, {c_}}));  // the children, not the parents

  const std::string trashed = store_.create("note", "Trashed");
  store_.exec(fmt::format("UPDATE objects SET trashed_at = 5 WHERE id = '{}'", trashed));
  const std::string before = relation_rows();
  // With c under b under a, the targets are a's grandchild, its child, itself and a trashed note.
  // All four are refused with the same text.
  for (const auto& [from, to] : {std::pair{a_, c_}, {a_, b_}, {a_, a_}, {a_, trashed}}) {
    EXPECT_EQ(create(from, to, "in"), "error: Query is not read-only") << from << " in " << to;
  }
  EXPECT_EQ(relation_rows(), before);
  // The two entries come from the accepted links, so a refused one queues nothing.
  EXPECT_EQ(count("sync_outbox WHERE object_type = 'relation'"), "2");
}

TEST_F(RelationCommands, InMovesTheChildSoItKeepsOneParent) {
  ASSERT_EQ(create(c_, a_, "in"), relation_json(c_, a_, "in"));
  const std::string created_under_a = count("sync_outbox WHERE object_type = 'relation'");

  // Again under the same parent: nothing to change, nothing written.
  EXPECT_EQ(create(c_, a_, "in"), relation_json(c_, a_, "in"));
  EXPECT_EQ(count("sync_outbox WHERE object_type = 'relation'"), created_under_a);

  EXPECT_EQ(create(c_, b_, "in"), relation_json(c_, b_, "in"));
  EXPECT_EQ(relation_rows(), c_ + ">" + b_ + ":in");
  // The old link leaves a tombstone even though the outbox, checked next, has no
  // "relation.deleted" for it.
  EXPECT_EQ(store_.rows("SELECT from_id, to_id, kind FROM sync_relation_tombstones"),
            (Rows{{c_, a_, "in"}}));
  // As a move: the new link's "relation.created", no entry for the removed one.
  EXPECT_EQ(store_.rows("SELECT event, json_extract(payload, '$.to_id') FROM sync_outbox "
                        "WHERE object_type = 'relation' ORDER BY rowid"),
            (Rows{{"relation.created", a_}, {"relation.created", b_}}));
  EXPECT_NE(store_.call("get_object", fmt::format(R"({{"id":{}}})", q(c_)))
                .find(fmt::format(R"("parent_id":{})", q(b_))),
            std::string::npos);

  // A parent left over from before (two "in" rows) is cleaned up as well.
  store_.exec(fmt::format("INSERT INTO relations VALUES ('{}', '{}', 'in')", c_, a_));
  // The link to a is already there, yet this is not the no-op from above: the second parent b
  // still has to go.
  EXPECT_EQ(create(c_, a_, "in"), relation_json(c_, a_, "in"));
  EXPECT_EQ(relation_rows(), c_ + ">" + a_ + ":in");

  // Under its own descendant: refused, nothing changed.
  const std::string tombstones = count("sync_relation_tombstones");
  // The earlier moves left rows in both tables, so the refusal is checked against the counts just
  // before it.
  const std::string outbox = count("sync_outbox");
  // c lies under a at this point, so putting a under c would close a loop.
  EXPECT_EQ(create(a_, c_, "in"), "error: Query is not read-only");
  EXPECT_EQ(relation_rows(), c_ + ">" + a_ + ":in");
  EXPECT_EQ(count("sync_relation_tombstones"), tombstones);
  EXPECT_EQ(count("sync_outbox"), outbox);
}

TEST_F(RelationCommands, DependencyKindsRunTheCycleTestDependsOnReversed) {
  // a blocks b: an edge a -> b.
  ASSERT_EQ(store_.call("create_gantt_dependency",
                        triple("predecessorId", a_, "successorId", b_, "blocks")),
            relation_json(a_, b_, "blocks"));
  // The cases share one store and run in order, and each accepted one stays for those after it.
  // The last is refused only because the fifth added b -> c.
  struct Case {
    std::string from, to, kind;
    bool refused;
  };
  const Case cases[] = {
      {b_, a_, "gantt_ss", true},     // b -> a closes the loop
      {a_, a_, "gantt_fs", true},     // a self-loop is a cycle
      {a_, b_, "depends_on", true},   // a needs b: an edge b -> a
      {b_, a_, "depends_on", false},  // b needs a: the edge a -> b again
      {b_, c_, "gantt_ff", false},
      {c_, a_, "depends_on", false},  // c needs a: a -> c, no loop
      {c_, b_, "blocks", true},       // b -> c exists now
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create(c.from, c.to, c.kind),
              c.refused ? "error: dependency would create a cycle" : relation_json(c.from, c.to, c.kind))
        << c.from << " " << c.kind << " " << c.to;
  }
  // The first "blocks" and the three accepted cases. The edge a -> b is stored twice, as "blocks"
  // from a and as "depends_on" from b, since the rows differ.
  EXPECT_EQ(count("relations"), "4");
}

// The relations of a list answer as sorted "from>to:kind" texts joined by
// spaces ("not a list" for any other answer).
std::string listed(const std::string& answer) {
  auto v = json::parse(answer);
  // The answer is kept in the text, so a failed comparison shows what the command really said.
  if (!v || !v->is_array()) return "not a list: " + answer;
  std::vector<std::string> items;
  for (const auto& r : v->as_array()) {
    // json::write leaves the quotes on each part, which is why the expected texts are built with
    // q().
    items.push_back(json::write(*r.find("from_id")) + ">" + json::write(*r.find("to_id")) + ":" +
                    json::write(*r.find("kind")));
  }
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

TEST_F(RelationCommands, ListsEveryRelationTouchingTheIds) {
  const std::string parent = store_.create("folder", "Parent");
  std::vector<std::string> children;
  for (int i = 0; i < 3; ++i) {
    // Creating a note with a parent also stores its "in" link, which the expected list below
    // counts on.
    children.push_back(store_.create("note", fmt::format("Child {}", i), {}, {}, parent));
  }
  ASSERT_EQ(create(parent, a_, "links_to"), relation_json(parent, a_, "links_to"));
  ASSERT_EQ(create(b_, c_, "cites"), relation_json(b_, c_, "cites"));
  const auto rel = [](std::string_view from, std::string_view to, std::string_view kind) {
    return fmt::format("{}>{}:{}", q(from), q(to), q(kind));
  };
  std::vector<std::string> of_parent = {rel(parent, a_, "links_to")};
  for (const auto& child : children) of_parent.push_back(rel(child, parent, "in"));
  // The ids are made at run time, so the expected texts are sorted just as listed() sorts the
  // answer.
  std::sort(of_parent.begin(), of_parent.end());
  std::string parent_text;
  for (const auto& item : of_parent) parent_text += (parent_text.empty() ? "" : " ") + item;

  const auto bulk = [&](const std::vector<std::string>& ids) {
    std::string list;
    for (const auto& id : ids) list += (list.empty() ? "" : ",") + q(id);
    return listed(store_.call("list_relations_bulk", "{\"ids\":[" + list + "]}"));
  };
  EXPECT_EQ(listed(store_.call("list_relations", "{\"objectId\":" + q(parent) + "}")), parent_text);
  EXPECT_EQ(store_.call("list_relations", R"({"objectId":"nobody"})"), "[]");
  EXPECT_EQ(store_.call("list_relations_bulk", R"({"ids":[]})"), "[]");
  // Naming an id twice does not list its relation twice. The same holds below for a relation whose
  // two ends are both named, and the unknown "x" adds nothing.
  EXPECT_EQ(bulk({a_, a_}), rel(parent, a_, "links_to"));
  EXPECT_EQ(bulk({c_, "x", b_}), rel(b_, c_, "cites"));
  EXPECT_EQ(bulk({parent, a_}), parent_text);
  EXPECT_TRUE(store_.call("list_relations_bulk", R"({"ids":"a"})")
                  .starts_with("error: invalid args `ids` for command `list_relations_bulk`"));
}

TEST_F(RelationCommands, BulkListsBindTwoParametersPerId) {
  // Gives n ids, the real one first and then n - 1 times "x".
  const auto ids = [&](int n) {
    std::string out = "{\"ids\":[" + q(a_);
    for (int i = 1; i < n; ++i) out += ",\"x\"";
    return out + "]}";
  };
  ASSERT_EQ(create(a_, b_, "cites"), relation_json(a_, b_, "cites"));
  // Two parameters for each id make 32'766, which is SQLite's default limit; one id more makes
  // 32'768 and fails. As nearly all the ids are the same "x", this also shows that repeated ids
  // are bound again and not merged first.
  EXPECT_EQ(store_.call("list_relations_bulk", ids(16'383)), "[" + relation_json(a_, b_, "cites") + "]");
  EXPECT_EQ(store_.call("list_relations_bulk", ids(16'384)), "error: too many SQL variables");
}

TEST_F(RelationCommands, ArgumentsDecodeInOrder) {
  // The toId and kind given here have wrong types too, but decoding stops at the first bad
  // argument, and fromId comes first. The next call has both ends right, so it gets as far as the
  // kind.
  EXPECT_EQ(store_.call("create_relation", R"({"toId":5,"kind":null})"),
            "error: invalid args `fromId` for command `create_relation`: command create_relation "
            "missing required key fromId");
  EXPECT_TRUE(store_.call("delete_relation", fmt::format(R"({{"fromId":{},"toId":{},"kind":1}})",
                                                         q(a_), q(b_)))
                  .starts_with("error: invalid args `kind` for command `delete_relation`"));
  EXPECT_EQ(count("relations"), "0");
}

}  // namespace
}  // namespace corvane::objects
