// The write poller killed (SIGKILL) at random moments while a second
// connection, standing in for the MCP server, keeps queueing 200 requests:
// creates with fixed ids, updates of distinct notes, undos, conflicting,
// unreadable and expired ones. The poller is restarted until every request is
// answered. After every kill the file must show each applied answer's effect
// exactly once and no effect of any other request.
//
// Runs: CORVANE_MCP_CRASH_RUNS (the full campaign is 50; a few by default).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/setup.h"
#include "app/states.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/killed_child.h"
#include "common/uuid.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_tables.h"
#include "mcp/poller.h"
#include "mcp/write_queue.h"
#include "objects/edit.h"
#include "objects/store.h"

namespace corvane::mcp {
namespace {

namespace fs = std::filesystem;
using db::testing::query;
using db::testing::TempDir;
using namespace std::chrono_literals;

constexpr int kDefaultRuns = 3;
// From this many runs on, the kills are expected on both sides of a transaction.
constexpr int kFullCampaignRuns = 20;
constexpr int kQueuedAtStart = 120;
constexpr int kBatch = 20;  // queued by the server during each child's run
// Half the kills land early, where the first cycle's pass runs; the others
// anywhere in three cycles.
constexpr std::chrono::milliseconds kEarlyDelay{250};
constexpr std::chrono::milliseconds kLongestDelay{1200};
// A run whose child was killed this often lets the next child finish.
constexpr int kKillsBeforeFinish = 40;
constexpr std::int64_t kLiveForMs = 3'600'000;
constexpr std::int64_t kExpiredAgoMs = 1'000;
constexpr std::chrono::milliseconds kChildLook{50};

const char* const kConflictText = "Conflict: the object changed after the proposal was prepared.";

enum class Kind { Create, Update, UndoBaseline, UndoMcp, Conflict, Unreadable, Blob, DurableExpired, Expired };

// How many requests of each kind; 200 in all.
const std::vector<std::pair<Kind, int>> kMix = {
    {Kind::Create, 50},   {Kind::Update, 60},     {Kind::UndoBaseline, 15},
    {Kind::UndoMcp, 15},  {Kind::Conflict, 20},   {Kind::Unreadable, 13},
    {Kind::Blob, 2},      {Kind::DurableExpired, 15}, {Kind::Expired, 10},
};

const char* const kUnreadable[] = {
    "", "not json", R"({"action":"update")", R"({"action":"delete","id":"x"})", R"(["undo","x"])",
    R"({"action":"create","type":"note","title":"t","content":"{}","props":"{}"})", "42",
};

bool is_applied_kind(Kind kind) {
  return kind == Kind::Create || kind == Kind::Update || kind == Kind::UndoBaseline || kind == Kind::UndoMcp;
}

std::string note_id(int i) { return fmt::format("0000{:04x}-0000-4000-8000-000000000000", i); }
std::string created_id(int i) { return fmt::format("c000{:04x}-0000-4000-8000-000000000000", i); }
std::string doc(const std::string& text) {
  return fmt::format(R"({{"type":"doc","content":[{{"type":"paragraph","content":[{{"type":"text","text":{}}}]}}]}})",
                     json::quote(text));
}

// One request of the campaign and what it does to its object.
struct Planned {
  std::string id;  // the request row's id
  Kind kind = Kind::Update;
  bool durable = false;
  std::int64_t expires_at = 0;  // relative to the run's start
  std::string request;          // the row's text (bytes of a BLOB)
  std::string target;           // the object; empty for an unreadable request
  // The object's title once the request applied, and while it has not
  // (empty: the object does not exist).
  std::string applied_title;
  std::string unapplied_title;
  // The object's "mcp" history entries and undo rows while not applied.
  int mcp_entries = 0;
  int undo_rows = 0;
};

// The workspace every run starts from, and the requests planned against it.
struct Template {
  fs::path file;
  std::vector<Planned> plan;
};

std::string must(sqlite::Result<std::string> r) { return r ? *r : "error: " + r.error().to_string(); }

std::int64_t updated_at(sqlite::Connection& conn, const std::string& id) {
  auto r = conn.query_row("SELECT updated_at FROM objects WHERE id = ?1", {id},
                          [](const sqlite::Row& row) { return row.get_int(0); });
  EXPECT_TRUE(r) << id;
  return r.value_or(0);
}

std::string update_request(const std::string& id, std::int64_t expected, const std::string& title) {
  return fmt::format(R"({{"action":"update","id":"{}","expectedUpdatedAt":{},"title":{},"content":{},"props":{{"tags":["mcp"]}}}})",
                     id, expected, json::quote(title), json::quote(doc(title + " body")));
}

// Builds the template file: notes for every request that targets one, the
// baselines the undos put back, and MCP updates (applied through a pass)
// that the other undos revert.
Template make_template(const fs::path& folder, unsigned seed) {
  Template out;
  out.file = folder / "template.db";
  auto opened = db::open_database(out.file.string());
  EXPECT_TRUE(opened) << opened.error().to_string();
  auto& conn = **opened;
  EXPECT_TRUE(ensure_cleanup_tables(conn));
  std::mt19937 random(seed);
  int next_note = 0;
  int next_create = 0;
  int next_request = 0;
  std::vector<std::pair<std::string, std::size_t>> mcp_prepared;  // note id, index of its undo request
  for (const auto& [kind, count] : kMix) {
    for (int k = 0; k < count; ++k) {
      Planned p;
      p.id = fmt::format("req-{:03}", next_request++);
      p.kind = kind;
      p.durable = kind == Kind::DurableExpired || (kind != Kind::Expired && random() % 2 == 0);
      p.expires_at = kind == Kind::DurableExpired || kind == Kind::Expired ? -kExpiredAgoMs : kLiveForMs;
      if (kind == Kind::Create) {
        p.target = created_id(next_create++);
        p.applied_title = "Created " + p.id;
        p.request = fmt::format(R"({{"action":"create","id":"{}","type":"{}","title":{},"content":{},"props":{{}}}})",
                                p.target, k % 2 == 0 ? "note" : "task", json::quote(p.applied_title),
                                json::quote(doc("created")));
        out.plan.push_back(std::move(p));
        continue;
      }
      if (kind == Kind::Unreadable || kind == Kind::Blob) {
        p.request = kind == Kind::Blob ? std::string("{\x01\xff}", 4) : kUnreadable[k % std::size(kUnreadable)];
        out.plan.push_back(std::move(p));
        continue;
      }
      p.target = note_id(next_note++);
      const std::string original = "Original " + p.id;
      auto inserted = objects::insert_object(conn, p.target, "note", original, doc(original + " body"), "{}",
                                             std::nullopt);
      EXPECT_TRUE(inserted) << inserted.error().to_string();
      p.unapplied_title = original;
      if (kind == Kind::UndoBaseline) {
        // A local edit records the note's first state as a baseline entry
        // (no writer), which the undo puts back.
        objects::ObjectEdit edit;
        edit.title = "Edited " + p.id;
        auto edited = objects::update_object(conn, p.target, edit);
        EXPECT_TRUE(edited);
        const std::string baseline = must(conn.query_row(
            "SELECT CAST(id AS TEXT) FROM history WHERE object_id = ?1 AND writer IS NULL ORDER BY id LIMIT 1", {p.target},
            [](const sqlite::Row& row) { return row.get_text(0); }));
        p.applied_title = original;
        p.unapplied_title = *edit.title;
        p.request = fmt::format(R"({{"action":"undo","id":"{}","historyId":{},"expectedUpdatedAt":{}}})", p.target,
                                baseline, updated_at(conn, p.target));
      } else if (kind == Kind::UndoMcp) {
        // Prepared below, once a pass has applied the update it reverts.
        p.applied_title = original;
        p.unapplied_title = "Prepared " + p.id;
        p.mcp_entries = 1;
        p.undo_rows = 1;
        EXPECT_TRUE(conn.execute("INSERT INTO mcp_write_requests (id, expires_at, durable, request) VALUES (?1, ?2, 0, ?3)",
                                 {"prepare-" + p.id, common::now_ms() + kLiveForMs,
                                  update_request(p.target, updated_at(conn, p.target), p.unapplied_title)}));
        mcp_prepared.emplace_back(p.target, out.plan.size());
      } else {
        const std::int64_t version = updated_at(conn, p.target);
        p.applied_title = kind == Kind::Update ? "Updated " + p.id : original;
        p.request = update_request(p.target, kind == Kind::Conflict ? version - 1 : version, "Updated " + p.id);
      }
      out.plan.push_back(std::move(p));
    }
  }
  for (;;) {
    auto pass = process_mcp_write_queue(conn, common::now_ms());
    EXPECT_TRUE(pass) << pass.error().to_string();
    if (!pass || pass->empty()) {
      break;
    }
  }
  for (const auto& [target, index] : mcp_prepared) {
    Planned& p = out.plan[index];
    auto rows = query(conn, fmt::format("SELECT json_extract(response, '$.historyId'), json_extract(response, '$.error') "
                                        "FROM mcp_write_requests WHERE id = 'prepare-{}'",
                                        p.id));
    EXPECT_EQ(rows.size(), 1u);
    if (rows.size() != 1) {
      continue;
    }
    EXPECT_EQ(rows[0][1], "NULL") << "the prepared update of " << target << " failed";
    // Half of them rely on the undo data's own version check.
    p.request = p.durable ? fmt::format(R"({{"action":"undo","id":"{}","historyId":{}}})", target, rows[0][0])
                          : fmt::format(R"({{"action":"undo","id":"{}","historyId":{},"expectedUpdatedAt":{}}})",
                                        target, rows[0][0], updated_at(conn, target));
  }
  EXPECT_TRUE(conn.execute_batch("DELETE FROM mcp_write_requests; DELETE FROM mcp_write_events;"));
  return out;
}

// The server's side: queues planned requests through a connection of its own.
void queue_requests(const fs::path& file, const std::vector<const Planned*>& batch, std::int64_t start_ms) {
  auto conn = sqlite::Connection::open(file.string());
  ASSERT_TRUE(conn) << conn.error().to_string();
  ASSERT_TRUE((*conn)->execute_batch("BEGIN IMMEDIATE"));
  for (const Planned* p : batch) {
    const sqlite::Param request =
        p->kind == Kind::Blob ? sqlite::Param(sqlite::Blob{{p->request.begin(), p->request.end()}})
                              : sqlite::Param(std::string_view(p->request));
    auto inserted = (*conn)->execute(
        "INSERT INTO mcp_write_requests (id, expires_at, durable, request) VALUES (?1, ?2, ?3, ?4)",
        {p->id, start_ms + p->expires_at, std::int64_t{p->durable ? 1 : 0}, request});
    ASSERT_TRUE(inserted) << inserted.error().to_string();
  }
  ASSERT_TRUE((*conn)->execute_batch("COMMIT"));
}

std::map<std::string, std::vector<std::string>> keyed(sqlite::Connection& conn, std::string_view sql) {
  std::map<std::string, std::vector<std::string>> out;
  for (auto& row : query(conn, sql)) {
    std::string key = row.front();
    out[key] = std::move(row);
  }
  return out;
}

int count_of(const std::map<std::string, std::vector<std::string>>& rows, const std::string& key) {
  auto it = rows.find(key);
  return it == rows.end() ? 0 : std::stoi(it->second.at(1));
}

// What the file shows after a child's end. Answers the number of requests
// still waiting.
int check_file(const fs::path& file, const std::vector<Planned>& plan, const std::vector<bool>& queued) {
  auto opened = db::open_database(file.string());
  EXPECT_TRUE(opened) << opened.error().to_string();
  if (!opened) {
    return -1;
  }
  auto& conn = **opened;
  EXPECT_EQ(db::testing::scalar(conn, "PRAGMA integrity_check"), "ok");
  const auto rows = keyed(conn, "SELECT id, response, json_extract(response, '$.error'), "
                                "json_extract(response, '$.id') FROM mcp_write_requests");
  const auto titles = keyed(conn, "SELECT id, title FROM objects");
  const auto entries =
      keyed(conn, "SELECT object_id, COUNT(*) FROM history WHERE writer = 'mcp' GROUP BY object_id");
  const auto undo_rows = keyed(conn, "SELECT h.object_id, COUNT(*) FROM mcp_write_undo u "
                                     "JOIN history h ON h.id = u.history_id GROUP BY h.object_id");
  const auto events =
      keyed(conn, "SELECT json_extract(payload, '$.id'), COUNT(*) FROM mcp_write_events GROUP BY 1");
  const auto audits = keyed(conn, "SELECT request_id, COUNT(*), MAX(outcome) FROM mcp_cleanup_audit "
                                  "WHERE event = 'write_failed' GROUP BY request_id");
  int waiting = 0;
  int applied = 0;
  int audited = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    SCOPED_TRACE(p.id + " " + p.request);
    auto row = rows.find(p.id);
    const bool answered = row != rows.end() && row->second[1] != "NULL";
    if (!queued[i]) {
      EXPECT_EQ(row, rows.end());
    } else if (row == rows.end()) {
      EXPECT_EQ(p.kind, Kind::Expired) << "an answered row went away";
    } else if (!answered) {
      ++waiting;
    }
    const std::string error = answered ? row->second[2] : "NULL";
    const bool was_applied = answered && error == "NULL";
    if (answered) {
      if (is_applied_kind(p.kind)) {
        EXPECT_TRUE(was_applied) << error;
        EXPECT_EQ(row->second[3], p.target);
      } else {
        EXPECT_FALSE(was_applied) << row->second[1];
      }
      if (p.kind == Kind::Conflict) {
        EXPECT_EQ(error, kConflictText);
      }
      if (p.kind == Kind::DurableExpired) {
        EXPECT_EQ(error, kWriteExpiredText);
      }
      EXPECT_NE(p.kind, Kind::Expired) << "an expired request was answered";
    }
    applied += was_applied ? 1 : 0;
    // One audit row for each durable request answered with an error.
    const int audits_expected = answered && !was_applied && p.durable ? 1 : 0;
    audited += audits_expected;
    EXPECT_EQ(count_of(audits, p.id), audits_expected);
    if (audits_expected == 1) {
      EXPECT_EQ(audits.at(p.id).at(2), error);
    }
    if (p.target.empty()) {
      continue;
    }
    const std::string& title = was_applied ? p.applied_title : p.unapplied_title;
    auto found = titles.find(p.target);
    if (title.empty()) {
      EXPECT_EQ(found, titles.end()) << "the object exists";
    } else {
      EXPECT_NE(found, titles.end()) << "the object is missing";
      if (found != titles.end()) {
        EXPECT_EQ(found->second.at(1), title);
      }
    }
    EXPECT_EQ(count_of(events, p.target), was_applied ? 1 : 0) << "events of " << p.target;
    const bool mcp_update = was_applied && p.kind != Kind::Create;
    EXPECT_EQ(count_of(entries, p.target), p.mcp_entries + (mcp_update ? 1 : 0)) << "mcp history of " << p.target;
    EXPECT_EQ(count_of(undo_rows, p.target), p.undo_rows + (was_applied && p.kind == Kind::Update ? 1 : 0))
        << "undo rows of " << p.target;
  }
  EXPECT_EQ(db::testing::scalar(conn, "SELECT COUNT(*) FROM mcp_write_events"), std::to_string(applied));
  EXPECT_EQ(db::testing::scalar(conn, "SELECT COUNT(*) FROM mcp_cleanup_audit"), std::to_string(audited));
  return waiting;
}

// The child: the real poller, started as the shell starts it, on a handle
// with the states that setup registers, until the server has queued
// everything and no request waits.
int run_poller(const fs::path& home) {
  const fs::path file = home / "com.corvane.app" / "corvane.db";
  auto handle = corvane::testing::make_handle(home.string());
  auto conn = db::open_database(file.string());
  if (!conn) {
    return 2;
  }
  auto state = std::make_shared<app::AppState>(std::move(*conn));
  handle->manage(state);
  handle->manage(std::make_shared<app::McpCleanupState>(common::new_uuid_v4_text()));
  if (!app::start_mcp_write_poller(*handle)) {
    return 3;
  }
  for (;;) {
    std::this_thread::sleep_for(kChildLook);
    if (!fs::exists(home / "all-queued")) {
      continue;
    }
    auto db = state->db.lock();
    auto waiting = (*db)->query_row("SELECT COUNT(*) FROM mcp_write_requests WHERE response IS NULL", {},
                                    [](const sqlite::Row& row) { return row.get_int(0); });
    if (!waiting) {
      return 4;
    }
    if (*waiting == 0) {
      break;
    }
  }
  handle->try_state<WritePoller>()->stop();
  return 0;
}

struct RunFigures {
  int children = 0;
  int killed = 0;
  int killed_in_write = 0;  // a journal was left: the kill fell inside a transaction
};

// One run: the queue filled from a copy of the template, children started
// and killed until every request is answered, the file checked after each.
RunFigures run_campaign(const Template& tmpl, std::mt19937& random) {
  RunFigures figures;
  TempDir home;
  const fs::path app_dir = home.path() / "com.corvane.app";
  fs::create_directories(app_dir);
  const fs::path file = app_dir / "corvane.db";
  fs::copy_file(tmpl.file, file);
  const std::int64_t start_ms = common::now_ms();
  std::vector<std::size_t> order(tmpl.plan.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::shuffle(order.begin(), order.end(), random);
  std::vector<bool> queued(tmpl.plan.size(), false);
  std::size_t next = 0;
  auto queue_next = [&](std::size_t n) {
    std::vector<const Planned*> batch;
    for (; n > 0 && next < order.size(); --n, ++next) {
      batch.push_back(&tmpl.plan[order[next]]);
      queued[order[next]] = true;
    }
    if (!batch.empty()) {
      queue_requests(file, batch, start_ms);
    }
    if (next == order.size()) {
      std::ofstream(home.path() / "all-queued") << "1";
    }
  };
  queue_next(kQueuedAtStart);
  std::uniform_int_distribution<std::int64_t> early(0, std::chrono::microseconds(kEarlyDelay).count());
  std::uniform_int_distribution<std::int64_t> late(0, std::chrono::microseconds(kLongestDelay).count());
  int kills_this_run = 0;
  for (;;) {
    std::optional<std::chrono::microseconds> delay;
    if (kills_this_run < kKillsBeforeFinish) {
      delay = std::chrono::microseconds(random() % 2 == 0 ? early(random) : late(random));
    }
    const corvane::testing::ChildRun run = corvane::testing::run_killed_child(
        [] { return 0; }, [&] { return run_poller(home.path()); }, delay, [&] { queue_next(kBatch); });
    ++figures.children;
    EXPECT_TRUE(run.ready);
    if (run.finished) {
      EXPECT_EQ(run.exit_status, 0);
    } else {
      ++figures.killed;
      ++kills_this_run;
      figures.killed_in_write += fs::exists(app_dir / "corvane.db-journal") ? 1 : 0;
    }
    SCOPED_TRACE(fmt::format("child {}, {}", figures.children,
                             run.finished ? std::string("finished") : fmt::format("killed after {} us", delay->count())));
    const int waiting = check_file(file, tmpl.plan, queued);
    if (::testing::Test::HasFailure() || (run.finished && run.exit_status != 0)) {
      break;
    }
    if (next == order.size() && waiting == 0) {
      break;
    }
  }
  EXPECT_EQ(next, order.size());
  return figures;
}

TEST(McpWriteQueueCrash, KilledPollerAppliesEachAnsweredWriteOnceAndNothingElse) {
  int runs = kDefaultRuns;
  if (const char* asked = std::getenv("CORVANE_MCP_CRASH_RUNS")) {
    runs = std::max(1, std::atoi(asked));
  }
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  TempDir folder;
  const Template tmpl = make_template(folder.path(), seed);
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::mt19937 random(seed);
  RunFigures total;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(fmt::format("seed {}, run {}", seed, run));
    const RunFigures figures = run_campaign(tmpl, random);
    total.children += figures.children;
    total.killed += figures.killed;
    total.killed_in_write += figures.killed_in_write;
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  std::printf("%d runs: %d children, %d killed, %d of them inside a write transaction\n", runs, total.children,
              total.killed, total.killed_in_write);
  RecordProperty("killed", total.killed);
  RecordProperty("killed_in_write", total.killed_in_write);
  // Over a full campaign the kills fall both inside and outside the poller's
  // transactions; the few runs of a quick check on a slow machine may all
  // land outside, which proves nothing either way.
  if (runs >= kFullCampaignRuns) {
    EXPECT_GT(total.killed_in_write, 0);
    EXPECT_LT(total.killed_in_write, total.killed);
  }
}

}  // namespace
}  // namespace corvane::mcp
