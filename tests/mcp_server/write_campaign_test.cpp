// The server's writes against an application that freezes and dies: two
// server connections queue creates and updates with random short deadlines
// while a supervisor freezes the poller host (SIGSTOP, then SIGCONT) or kills
// it (SIGKILL) and starts another. Every write answered as applied must show
// its edit exactly once in the file, and every write answered "nothing was
// changed" none of it; no answer is anything else.
//
// Runs: CORVANE_MCP_SERVER_CRASH_RUNS (the full campaign is 50; a few by
// default).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../mcp/queue_fixture.h"
#include "common/json.h"
#include "mcp_server/write_client.h"
#include "objects/store.h"
#include "poller_host.h"

namespace corvane::mcp_server {
namespace {

namespace fs = std::filesystem;
using db::testing::query;
using db::testing::scalar;
using db::testing::TempDir;
using mcp::testing::object_id;
using namespace std::chrono_literals;

constexpr int kDefaultRuns = 5;
// From this many runs on, both outcomes and kills on both sides of a
// transaction are expected.
constexpr int kFullCampaignRuns = 20;
constexpr int kWriters = 2;
constexpr int kCreates = 8;
constexpr int kUpdates = 8;
// Deadlines around the poller's 400 ms rhythm: some end before any pass can
// answer, most let one or more passes try.
constexpr std::chrono::milliseconds kMinDeadline{50};
constexpr std::chrono::milliseconds kMaxDeadline{1200};
// The first host starts undisturbed; an ASan build on a loaded machine has
// taken seconds to open the file and write its heartbeat.
constexpr std::chrono::seconds kFirstHeartbeatWait{30};
constexpr std::chrono::milliseconds kLook{20};
// Ids of the notes the updates target start here; creates count from 1.
constexpr int kFirstNote = 1000;

enum class Kind { Create, Update };

struct Planned {
  Kind kind = Kind::Create;
  std::string target;
  std::string request;
  std::string old_title;  // empty for a create: the object does not exist
  std::string new_title;
};

struct Outcome {
  std::string row_id;
  std::optional<std::expected<WriteAnswer, std::string>> answer;
  bool after_deadline = false;  // the answer came from the withdraw's look
};

std::string update_request(const std::string& id, std::int64_t updated_at, const std::string& title) {
  return fmt::format(R"({{"action":"update","id":"{}","expectedUpdatedAt":{},"title":{},"content":"{{}}","props":{{}}}})",
                     id, updated_at, json::quote(title));
}

// A migrated workspace with the notes the updates target, and the writes.
std::vector<Planned> make_template(const fs::path& file) {
  fs::copy_file(mcp::testing::QueueFile::migrated_file(), file);
  auto conn = mcp::testing::open_connection(file.string());
  std::vector<Planned> plan;
  if (!conn) {
    return plan;
  }
  for (int i = 0; i < kCreates; ++i) {
    Planned p;
    p.target = object_id(i + 1);
    p.new_title = fmt::format("Created {}", i);
    p.request = mcp::testing::create_note(i + 1, p.new_title);
    plan.push_back(std::move(p));
  }
  for (int i = 0; i < kUpdates; ++i) {
    Planned p;
    p.kind = Kind::Update;
    p.target = object_id(kFirstNote + i);
    p.old_title = fmt::format("Note {}", i);
    p.new_title = fmt::format("Updated {}", i);
    auto note = objects::insert_object(*conn, p.target, "note", p.old_title, "{}", "{}", std::nullopt);
    EXPECT_TRUE(note) << note.error().to_string();
    if (note) {
      p.request = update_request(p.target, note->updated_at, p.new_title);
    }
    plan.push_back(std::move(p));
  }
  return plan;
}

// Each writer takes the next write and queues it on its own connection.
void write_all(const fs::path& file, const std::vector<Planned>& plan, std::vector<Outcome>& outcomes,
               std::atomic<std::size_t>& next, std::uint32_t seed) {
  auto opened = sqlite::Connection::open(file.string());
  ASSERT_TRUE(opened) << opened.error().to_string();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> deadline(kMinDeadline.count(), kMaxDeadline.count());
  for (std::size_t i = next++; i < plan.size(); i = next++) {
    Outcome& out = outcomes[i];
    WriteWait wait;
    wait.deadline = std::chrono::milliseconds(deadline(random));
    wait.on_queued = [&](std::string_view id) { out.row_id = id; };
    const auto start = std::chrono::steady_clock::now();
    out.answer = queue_write(**opened, plan[i].request, wait);
    out.after_deadline = std::chrono::steady_clock::now() - start >= wait.deadline;
  }
}

struct Figures {
  int applied = 0;
  int not_applied = 0;
  int applied_at_withdraw = 0;
  testing::SupervisorFigures host;
};

std::map<std::string, std::string> pairs(sqlite::Connection& conn, std::string_view sql) {
  std::map<std::string, std::string> out;
  for (auto& row : query(conn, sql)) {
    out[row.at(0)] = row.at(1);
  }
  return out;
}

std::string value_or(const std::map<std::string, std::string>& rows, const std::string& key, std::string fallback) {
  auto it = rows.find(key);
  return it == rows.end() ? fallback : it->second;
}

// What the file shows once the host is gone.
void check_file(const fs::path& file, const std::vector<Planned>& plan, const std::vector<Outcome>& outcomes,
                Figures& figures) {
  auto conn = mcp::testing::open_connection(file.string());
  ASSERT_TRUE(conn);
  EXPECT_EQ(scalar(*conn, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM mcp_write_requests WHERE response IS NULL"), "0");
  const auto titles = pairs(*conn, "SELECT id, title FROM objects");
  const auto responses = pairs(*conn, "SELECT id, response FROM mcp_write_requests");
  const auto events = pairs(*conn, "SELECT json_extract(payload, '$.id'), COUNT(*) FROM mcp_write_events GROUP BY 1");
  const auto entries = pairs(*conn, "SELECT object_id, group_concat(id) FROM history WHERE writer = 'mcp' GROUP BY 1");
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    const Outcome& out = outcomes[i];
    SCOPED_TRACE(p.request);
    ASSERT_TRUE(out.answer.has_value());
    const bool applied = out.answer->has_value();
    if (applied) {
      ++figures.applied;
      figures.applied_at_withdraw += out.after_deadline ? 1 : 0;
      const std::string history = p.kind == Kind::Update ? value_or(entries, p.target, "none") : "null";
      EXPECT_EQ((*out.answer)->response, fmt::format(R"({{"historyId":{},"id":"{}"}})", history, p.target));
      EXPECT_EQ(value_or(responses, out.row_id, "<no row>"), (*out.answer)->response);
    } else {
      ++figures.not_applied;
      EXPECT_EQ(out.answer->error(), kNotAppliedText);
      EXPECT_EQ(responses.count(out.row_id), 0u) << "a withdrawn row is gone";
    }
    EXPECT_EQ(value_or(titles, p.target, ""), applied ? p.new_title : p.old_title);
    EXPECT_EQ(value_or(events, p.target, "0"), applied ? "1" : "0") << "write events of " << p.target;
    EXPECT_EQ(entries.count(p.target), applied && p.kind == Kind::Update ? 1u : 0u) << "MCP history of " << p.target;
  }
}

bool wait_for_heartbeat(const fs::path& file) {
  auto conn = mcp::testing::open_connection(file.string());
  const auto give_up = std::chrono::steady_clock::now() + kFirstHeartbeatWait;
  while (conn && std::chrono::steady_clock::now() < give_up) {
    if (auto running = application_running(*conn); running && *running) {
      return true;
    }
    std::this_thread::sleep_for(kLook);
  }
  return false;
}

Figures run_once(const fs::path& template_file, const std::vector<Planned>& plan, std::mt19937& random) {
  Figures figures;
  TempDir home;
  const fs::path file = home.path() / "corvane.db";
  fs::copy_file(template_file, file);
  testing::PollerHostSupervisor supervisor;
  EXPECT_TRUE(supervisor.start(file, random(), {}));
  EXPECT_TRUE(wait_for_heartbeat(file)) << "no host heartbeat";
  std::vector<Outcome> outcomes(plan.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back(write_all, file, std::cref(plan), std::ref(outcomes), std::ref(next), random());
  }
  for (auto& t : writers) {
    t.join();
  }
  figures.host = supervisor.finish();
  EXPECT_EQ(figures.host.hosts_failed, 0) << "wait status " << figures.host.failed_status;
  check_file(file, plan, outcomes, figures);
  return figures;
}

TEST(McpServerWriteCampaign, FrozenOrKilledApplicationNeverContradictsTheAnswer) {
  int runs = kDefaultRuns;
  if (const char* asked = std::getenv("CORVANE_MCP_SERVER_CRASH_RUNS")) {
    runs = std::max(1, std::atoi(asked));
  }
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  TempDir folder;
  const fs::path template_file = folder.path() / "template.db";
  const std::vector<Planned> plan = make_template(template_file);
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::mt19937 random(seed);
  Figures total;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(fmt::format("seed {}, run {}", seed, run));
    const Figures f = run_once(template_file, plan, random);
    total.applied += f.applied;
    total.not_applied += f.not_applied;
    total.applied_at_withdraw += f.applied_at_withdraw;
    total.host.freezes += f.host.freezes;
    total.host.kills += f.host.kills;
    total.host.kills_in_write += f.host.kills_in_write;
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  std::printf("%d runs: %d applied (%d answered after the deadline), %d not applied; host frozen %d times, killed %d times "
              "(%d inside a transaction)\n",
              runs, total.applied, total.applied_at_withdraw, total.not_applied, total.host.freezes, total.host.kills,
              total.host.kills_in_write);
  RecordProperty("applied", total.applied);
  RecordProperty("not_applied", total.not_applied);
  // A full campaign sees both answers and kills on both sides of a
  // transaction; a quick check may by chance see only one kind.
  if (runs >= kFullCampaignRuns) {
    EXPECT_GT(total.applied, 0);
    EXPECT_GT(total.not_applied, 0);
    EXPECT_GT(total.host.kills, 0);
    EXPECT_GT(total.host.freezes, 0);
  }
}

}  // namespace
}  // namespace corvane::mcp_server
