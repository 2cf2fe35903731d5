/*
 * Drives edits through update_object and checks the two follow-ups they can trigger. A recurring
 * task or issue that changes into a done status gets a fresh copy with the next due date, and a
 * cycle that changes into exactly "completed" hands its unfinished work to the next planned cycle
 * of the same project. Both depend on the stored state before the edit as well as on the new
 * props, so the tests set up the old row first and then make one edit. The status check and the
 * choice of the next cycle are also tested directly.
 */
#include <gtest/gtest.h>

#include "objects/object_commands_fixture.h"
#include "objects/rollover.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

TEST(RolloverDoneStatus, TrimsAndFoldsAsciiCaseOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"DONE", true},     {" Done ", true},       {"Cancelled", true}, {"merged", true},
      {"Released", true}, {"complete", true},     {"done!", false},    {"finished", false},
      {"", false},        {"in progress", false}, {"do ne", false},
  };
  // Only the ends are trimmed and the whole word must match, so "do ne" and "done!" fail.
  // "Cancelled" counts as done here, yet the recurrence cases below show that it starts no new
  // occurrence.
  for (const auto& [status, done] : cases) {
    EXPECT_EQ(is_done_status(status), done) << status;
  }
}

// Every task, issue and note other than `except`, oldest first.
std::vector<Object> others(Store& store, const std::string& except) {
  std::vector<Object> out;
  // The type filter keeps the parent project out, so a result of one element means exactly one new
  // occurrence.
  for (const auto& row : store.rows("SELECT id FROM objects WHERE id != '" + except +
                                    "' AND type IN ('task','issue','note') ORDER BY created_at")) {
    out.push_back(store.read(row[0]));
  }
  return out;
}

TEST(RolloverRecurring, AWeeklyTaskSetToDoneGetsItsNextOccurrence) {
  Store store;
  const std::string project = store.create("project", "P");
  const std::string props =
      R"({"recurrence":"weekly","due":"2024-05-06","status":"open","completedDate":"x","tags":["a"]})";
  const std::string task = store.create("task", "Water plants", "# body", props, project);
  const std::string done_props =
      R"({"recurrence":"weekly","due":"2024-05-06","status":"Done","completedDate":"2024-05-06","tags":["a"]})";
  // Props travel as a string that itself holds JSON, hence the extra quoting of the whole object.
  const Object edited =
      store.object("update_object", R"({"id":)" + q(task) + R"(,"props":)" + q(done_props) + "}");
  EXPECT_EQ(edited.props, done_props);  // the edited task stays done, props as sent

  const auto next = others(store, task);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].type, "task");
  EXPECT_EQ(next[0].title, "Water plants");
  EXPECT_EQ(next[0].content, "# body");
  EXPECT_EQ(next[0].parent_id, project);
  // Due moves seven days from the old due, 2024-05-06 to 2024-05-13, not from today. Status
  // restarts at "triage" and completedDate is dropped, while the other members carry over.
  EXPECT_EQ(next[0].props,
            R"({"due":"2024-05-13","recurrence":"weekly","status":"triage","tags":["a"]})");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history WHERE object_id = '" + next[0].id + "'"),
            "0");
}

TEST(RolloverRecurring, FiresOnlyOnTheChangeIntoDone) {
  Store store;
  // SQLite's 'now' is in UTC. These two dates are expected when the props hold no due string to
  // count from.
  const std::string today_plus_7 = store.scalar("SELECT date('now', '+7 days')");
  const std::string today_plus_1 = store.scalar("SELECT date('now', '+1 day')");
  struct Case {
    std::string type;
    std::string old_props;
    std::string new_props;
    std::string next_due;  // empty: no occurrence
  };
  // Monthly from 2024-01-31 lands on 31 February, which runs over the 29 days of that month to
  // 2024-03-02. A due of 5 is not a string and counts as missing, so daily gives tomorrow. Old
  // props that are not JSON count as not done. The recurrence word must match exactly, whereas the
  // status is trimmed and folded, as "Resolved " shows. Going from done to closed is no change
  // into done.
  const Case cases[] = {
      {"task", R"({"status":"open"})", R"({"status":"done","recurrence":"weekly"})", today_plus_7},
      {"issue", "not json", R"({"status":"Resolved ","recurrence":"daily","due":"2024-12-31"})",
       "2025-01-01"},
      {"task", "{}", R"({"status":"done","recurrence":"monthly","due":"2024-01-31"})",
       "2024-03-02"},
      {"task", "{}", R"({"status":"done","recurrence":"daily","due":5})", today_plus_1},
      {"task", "{}", R"({"status":"done","recurrence":"Weekly"})", ""},
      {"task", "{}", R"({"status":"done","recurrence":" weekly"})", ""},
      {"task", R"({"status":"done"})", R"({"status":"closed","recurrence":"weekly"})", ""},
      {"task", "{}", R"({"status":"cancelled","recurrence":"weekly"})", ""},
      {"task", "{}", R"({"status":"Canceled","recurrence":"weekly"})", ""},
      {"task", "{}", R"({"status":"archived","recurrence":"weekly"})", ""},
      {"task", "{}", R"({"status":"in progress","recurrence":"weekly"})", ""},
      {"note", "{}", R"({"status":"done","recurrence":"weekly"})", ""},
      {"project", "{}", R"({"status":"done","recurrence":"weekly"})", ""},
  };
  for (const auto& c : cases) {
    const std::string id = store.create(c.type, "R");
    // Puts the old props in place apart from the command, so the one edit below is the only change
    // the case describes.
    store.force_props(id, c.old_props);
    store.ok("update_object", R"({"id":)" + q(id) + R"(,"props":)" + q(c.new_props) + "}");
    auto created = store.rows(
        "SELECT json_extract(props, '$.due'), type FROM objects "
        "WHERE id != '" +
        id + "'");
    if (c.next_due.empty()) {
      EXPECT_EQ(created.size(), 0u) << c.new_props;
    } else {
      ASSERT_EQ(created.size(), 1u) << c.new_props;
      EXPECT_EQ(created[0][0], c.next_due) << c.new_props;
      EXPECT_EQ(created[0][1], c.type) << c.new_props;
    }
    // The query above takes every other object as a new occurrence, so nothing may be left over
    // for the next case.
    store.exec("DELETE FROM objects");
  }
}

TEST(RolloverRecurring, ATaskWhoseDueIsNotADateIsCompletedWithoutANextOccurrence) {
  Store store;
  // A due that is a string but no date differs from a missing one: it does not fall back to today.
  // The edit must still go through.
  for (const std::string due : {"soon", ""}) {
    const std::string id =
        store.create("task", "T", std::nullopt,
                     R"({"status":"open","recurrence":"weekly","due":)" + q(due) + "}");
    const std::string done = R"({"status":"done","recurrence":"weekly","due":)" + q(due) + "}";
    const Object edited =
        store.object("update_object", R"({"id":)" + q(id) + R"(,"props":)" + q(done) + "}");
    EXPECT_EQ(edited.props, done) << due;
    EXPECT_EQ(store.scalar("SELECT count(*) FROM objects"), "1") << due;
    // The state before (a baseline) and the completed task.
    EXPECT_EQ(store.scalar("SELECT group_concat(source) FROM (SELECT source FROM history "
                           "WHERE object_id = '" +
                           id + "' ORDER BY id)"),
              "baseline,local");
    store.exec("DELETE FROM objects");
  }
}

TEST(RolloverRecurring, EditingADoneTaskAgainCreatesNothing) {
  Store store;
  const std::string id = store.create(
      "task", "T", std::nullopt, R"({"status":"done","recurrence":"weekly","due":"2024-05-06"})");
  // Only the title is sent, so the status is done both before and after. The count of one also
  // shows that creating a task already done starts no occurrence.
  store.ok("update_object", R"({"id":)" + q(id) + R"(,"title":"renamed"})");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM objects"), "1");
}

TEST(RolloverNextCycle, PicksTheEarliestLivePlannedSibling) {
  Store store;
  const std::string project = store.create("project", "P");
  const std::string done =
      store.create("cycle", "done", std::nullopt, R"({"status":"active"})", project);
  const std::string march = store.create(
      "cycle", "march", std::nullopt, R"({"status":"planned","startDate":"2024-03-01"})", project);
  // Starts before march but is active, so it must be passed over.
  store.create("cycle", "feb", std::nullopt, R"({"status":"active","startDate":"2024-02-01"})",
               project);
  // Has neither status nor start date: a missing status counts as planned, and a missing date
  // sorts after the dated cycles.
  const std::string undated = store.create("cycle", "undated", std::nullopt, "{}", project);
  const std::string trashed =
      store.create("cycle", "trashed", std::nullopt,
                   R"({"status":"planned","startDate":"2024-01-01"})", project);
  const std::string archived =
      store.create("cycle", "archived", std::nullopt, R"({"startDate":"2024-01-02"})", project);
  store.exec("UPDATE objects SET trashed_at = 1 WHERE id = '" + trashed + "'");
  store.exec("UPDATE objects SET archived_at = 1 WHERE id = '" + archived + "'");
  // Has the earliest date of all but no parent project, so it is not a sibling.
  store.create("cycle", "elsewhere", std::nullopt, R"({"startDate":"2023-01-01"})");

  auto next = [&] {
    return store.with_conn([&](sqlite::Connection& conn) {
      auto r = next_planned_cycle(conn, project, done);
      // EXPECT and not ASSERT, because ASSERT returns void and cannot be used in a lambda that
      // returns a value.
      EXPECT_TRUE(r) << r.error().to_string();
      return r ? r->value_or("<none>") : "<error>";
    });
  };
  EXPECT_EQ(next(), march);
  store.exec("DELETE FROM objects WHERE id = '" + march + "'");
  EXPECT_EQ(next(), undated);

  // Equal start dates: the one created first.
  const std::string late =
      store.create("cycle", "late", std::nullopt, R"({"startDate":"2024-04-01"})", project);
  const std::string early =
      store.create("cycle", "early", std::nullopt, R"({"startDate":"2024-04-01"})", project);
  // The creation times run against the order of insertion, so picking the first inserted row would
  // give late and fail. The undated cycle is still present and loses to both.
  store.exec("UPDATE objects SET created_at = 5 WHERE id = '" + early + "'");
  store.exec("UPDATE objects SET created_at = 6 WHERE id = '" + late + "'");
  EXPECT_EQ(next(), early);

  store.exec("DELETE FROM objects WHERE type = 'cycle' AND id != '" + done + "'");
  EXPECT_EQ(next(), "<none>");
}

TEST(RolloverCycle, CompletingACycleMovesItsUnfinishedWork) {
  Store store;
  const std::string project = store.create("project", "P");
  const std::string cycle =
      store.create("cycle", "C1", std::nullopt, R"({"status":"active"})", project);
  const std::string next =
      store.create("cycle", "C2", std::nullopt, R"({"startDate":"2024-06-01"})", project);
  // A JSON fragment without braces, so that each object below can add its own status or none.
  const std::string in_c1 = R"("cycleId":)" + q(cycle);
  const std::string open =
      store.create("task", "open", std::nullopt, "{" + in_c1 + R"(,"status":"todo"})", project);
  const std::string no_status =
      store.create("issue", "bare", std::nullopt, "{" + in_c1 + "}", project);
  const std::string finished =
      store.create("task", "finished", std::nullopt, "{" + in_c1 + R"(,"status":"Done"})", project);
  const std::string note = store.create("note", "note", std::nullopt, "{" + in_c1 + "}", project);
  const std::string other_parent =
      store.create("task", "elsewhere", std::nullopt, "{" + in_c1 + "}");
  // A known low value for every row makes a write visible: moved objects must rise above 10 and
  // the others must stay at it.
  store.exec("UPDATE objects SET updated_at = 10");

  store.ok("update_object", R"({"id":)" + q(cycle) + R"(,"props":"{\"status\":\"completed\"}"})");

  const std::string moved = R"({"cycleId":)" + q(next);
  // Only cycleId changes; the other props stay as they were, and an object without a status counts
  // as unfinished.
  EXPECT_EQ(store.read(open).props, moved + R"(,"status":"todo"})");
  EXPECT_EQ(store.read(no_status).props, moved + "}");
  EXPECT_GT(store.read(open).updated_at, 10);
  for (const auto& id : {open, no_status}) {
    // A move records a single "local" entry with a NULL writer, and no baseline entry as the
    // direct edit of a task above does.
    EXPECT_EQ(store.rows("SELECT source, writer FROM history WHERE object_id = '" + id + "'"),
              (db::testing::Rows{{"local", "NULL"}}));
  }
  // Each stays for its own reason: finished is done, note is of a type that does not move, and
  // other_parent is not in the cycle's project.
  for (const auto& id : {finished, note, other_parent}) {
    EXPECT_EQ(store.read(id).props.find(cycle) != std::string::npos, true) << id;
    EXPECT_EQ(store.read(id).updated_at, 10) << id;
  }
}

TEST(RolloverCycle, OnlyTheExactChangeIntoCompletedMovesWork) {
  struct Case {
    std::string name;
    std::string old_status;
    std::string new_status;
    bool has_project;
    bool has_next;
    bool moves;
  };
  // Unlike the done check, this comparison does not fold case, so "Completed" moves nothing. In
  // the case without a project, the task and C2 still have one; only the cycle lacks it.
  const Case cases[] = {
      {"active to completed", "active", "completed", true, true, true},
      {"capital C", "active", "Completed", true, true, false},
      {"saved again", "completed", "completed", true, true, false},
      {"no project", "active", "completed", false, true, false},
      {"no planned sibling", "active", "completed", true, false, false},
  };
  for (const auto& c : cases) {
    Store store;
    const std::string project = store.create("project", "P");
    std::optional<std::string_view> parent;
    if (c.has_project) parent = project;
    const std::string cycle =
        store.create("cycle", "C1", std::nullopt, R"({"status":)" + q(c.old_status) + "}", parent);
    // C2 always exists, so has_next changes only its status: an active sibling is no target.
    store.create("cycle", "C2", std::nullopt,
                 c.has_next ? R"({"status":"planned"})" : R"({"status":"active"})", project);
    const std::string task =
        store.create("task", "T", std::nullopt, R"({"cycleId":)" + q(cycle) + "}", project);
    // Quoted twice: first the status inside the props object, then that object as a string in the
    // payload.
    store.ok("update_object", R"({"id":)" + q(cycle) + R"(,"props":)" +
                                  q(R"({"status":)" + q(c.new_status) + "}") + "}");
    // The task's props name the old cycle until it moves, so the id being gone is the sign of a
    // move.
    EXPECT_EQ(store.read(task).props.find(cycle) == std::string::npos, c.moves) << c.name;
  }
}

}  // namespace
}  // namespace corvane::objects
