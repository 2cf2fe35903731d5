// Workspaces that apply each other's snapshots end up alike. Three workspaces
// whose clocks run three minutes behind, on time and seven minutes ahead, and
// a peer whose clock runs ten minutes ahead, make seeded random edits through
// dispatch_command (among them the same object moved on two workspaces) and
// exchange snapshots (sync_export → sync_apply) between random pairs, some
// with a plan, some re-delivering an old snapshot; then every pair exchanges
// until nothing changes. Objects, relations with their stamps, tombstones of
// both kinds and conflict records must then be the same everywhere; no object
// may have two parents; an object deleted for good may only be alive in a
// version later than the one its deleter saw; and every declared conflict
// once recorded whose objects were never deleted for good must be recorded
// everywhere with at least its fields.
//
// 200 seeds by default; CORVANE_SYNC_SOAK_SEEDS sets another count (the soak
// runs 5000). A failure prints the seed and the log of operations.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/clock_offset.h"
#include "common/uuid.h"
#include "app/command_harness.h"
#include "app/states.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "objects/object_commands_fixture.h"
#include "sync/apply_fixture.h"
#include "sync/sync_conflicts.h"

namespace corvane::sync {
namespace {

using objects::commands_testing::q;

constexpr int kDefaultSeeds = 200;
// The seeds are split over this many tests so that ctest can run them side by side.
constexpr int kShards = 4;
constexpr int kWorkspaces = 3;
constexpr int kSteps = 24;
constexpr int kMaxFinalRounds = 8;
constexpr std::int64_t kPeerAheadMs = 10 * 60 * 1000;
// Each workspace's clock against the real one.
constexpr std::int64_t kClockOffsetsMs[kWorkspaces] = {-3 * 60 * 1000, 0, 7 * 60 * 1000};

struct Declared {
  std::string original;
  std::string copy;
  std::vector<std::string> fields;
  bool recorded = false;
};

// The bytes of a freshly migrated workspace, made once: copying them is much
// cheaper than running the schema steps for every workspace of every seed.
const std::vector<unsigned char>& migrated_image() {
  static const std::vector<unsigned char> image = [] {
    std::vector<unsigned char> out;
    auto conn = db::open_database(":memory:");
    if (!conn) {
      ADD_FAILURE() << conn.error().to_string();
      return out;
    }
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize((*conn)->handle(), "main", &size, 0);
    if (bytes != nullptr) {
      out.assign(bytes, bytes + size);
    }
    sqlite3_free(bytes);
    return out;
  }();
  return image;
}

// An in-memory workspace behind an AppState, driven through dispatch_command.
class Replica {
 public:
  Replica() : handle_(corvane::testing::make_handle("")) {
    auto conn = sqlite::Connection::open(":memory:");
    if (!conn) {
      ADD_FAILURE() << conn.error().to_string();
      return;
    }
    const auto& image = migrated_image();
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    std::copy(image.begin(), image.end(), bytes);
    const auto size = static_cast<sqlite3_int64>(image.size());
    if (sqlite3_deserialize((*conn)->handle(), "main", bytes, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
      ADD_FAILURE() << "deserialize failed";
      return;
    }
    // Up to date already: this only switches the connection's settings on.
    if (auto r = db::run_migrations(**conn); !r) {
      ADD_FAILURE() << r.error().to_string();
    }
    state_ = std::make_shared<app::AppState>(std::move(*conn));
    handle_->manage(state_);
  }

  // Runs the command with this workspace's clock.
  std::string call(const std::string& name, const std::string& payload) {
    common::set_clock_offset_ms(clock_offset_ms);
    std::string answer = corvane::testing::call(*handle_, name, payload);
    common::set_clock_offset_ms(0);
    return answer;
  }
  db::testing::Rows rows(std::string_view sql) {
    auto conn = state_->db.lock();
    return db::testing::query(**conn, sql);
  }
  std::string scalar(std::string_view sql) {
    auto conn = state_->db.lock();
    return db::testing::scalar(**conn, sql);
  }

 public:
  std::int64_t clock_offset_ms = 0;

 private:
  std::unique_ptr<app::AppHandle> handle_;
  std::shared_ptr<app::AppState> state_;
};

struct Workspace {
  std::unique_ptr<Replica> store = std::make_unique<Replica>();
  std::optional<json::Value> last_export;  // this workspace's own latest snapshot
  json::Array outgoing_conflicts;          // declared here, sent with the next snapshot
};

class Scenario {
 public:
  explicit Scenario(unsigned seed) : random_(seed) {
    for (int ws = 0; ws < kWorkspaces; ++ws) ws_[ws].store->clock_offset_ms = kClockOffsetsMs[ws];
  }

  // Answers an empty text when the workspaces converged, else what went wrong.
  std::string go() {
    for (int step = 0; step < kSteps && problem_.empty(); ++step) {
      const int what = pick(10);
      if (what < 5) {
        local_edit(pick(kWorkspaces));
      } else if (what < 6) {
        peer_edit(pick(kWorkspaces));
      } else if (what < 7) {
        concurrent_move();
      } else {
        exchange_random();
      }
    }
    for (int round = 0; round < kMaxFinalRounds && problem_.empty(); ++round) {
      const std::vector<std::string> before = states();
      for (int from = 0; from < kWorkspaces; ++from) {
        for (int to = 0; to < kWorkspaces; ++to) {
          if (from != to) {
            exchange(from, to, false, false);
          }
        }
      }
      if (states() == before) {
        return problem_.empty() ? compare() : problem_;
      }
    }
    return problem_.empty() ? "the final exchanges did not settle" : problem_;
  }

  const std::vector<std::string>& log() const { return log_; }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string call(int ws, const std::string& name, const std::string& payload) {
    const std::string answer = ws_[ws].store->call(name, payload);
    log_.push_back(fmt::format("ws{} {} {} -> {}", ws, name, payload, answer.substr(0, 160)));
    if (name == "delete_object" || name == "sync_apply") {
      // Tombstones go again when a newer version brings the object back:
      // every deletion is noted while its tombstone stands.
      for (auto& row : ws_[ws].store->rows("SELECT object_id FROM sync_tombstones")) {
        deleted_.insert(row[0]);
      }
    }
    return answer;
  }

  std::vector<std::string> ids(int ws, const std::string& where = "1") {
    std::vector<std::string> out;
    for (auto& row : ws_[ws].store->rows("SELECT id FROM objects WHERE " + where + " ORDER BY rowid")) {
      out.push_back(row[0]);
    }
    return out;
  }
  std::optional<std::string> any_object(int ws, const std::string& where = "1") {
    auto all = ids(ws, where);
    if (all.empty()) {
      return std::nullopt;
    }
    return all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
  }

  void local_edit(int ws) {
    auto target = any_object(ws);
    const int what = pick(12);
    const std::string id = target.value_or("");
    const std::string n = std::to_string(pick(1000));
    if (what == 0 || !target) {
      auto parent = pick(2) == 0 ? any_object(ws) : std::nullopt;
      call(ws, "create_object",
           fmt::format(R"({{"type":"note","title":"n{}"{}}})", n, parent ? ",\"parentId\":" + q(*parent) : ""));
    } else if (what == 1) {
      call(ws, "update_object", fmt::format(R"({{"id":{},"title":"t{}"}})", q(id), n));
    } else if (what == 2) {
      call(ws, "update_object", fmt::format(R"({{"id":{},"content":"c{}"}})", q(id), n));
    } else if (what == 3) {
      call(ws, "update_object", fmt::format(R"({{"id":{},"props":{}}})", q(id), q("{\"k\":" + n + "}")));
    } else if (what == 4) {
      auto parent = any_object(ws);
      call(ws, "move_object",
           fmt::format(R"({{"id":{},"newParentId":{}}})", q(id), parent && pick(4) > 0 ? q(*parent) : "null"));
    } else if (what == 5) {
      auto to = any_object(ws);
      call(ws, "create_relation", fmt::format(R"({{"fromId":{},"toId":{},"kind":"link"}})", q(id), q(*to)));
    } else if (what == 6) {
      auto links = ws_[ws].store->rows("SELECT from_id, to_id FROM relations WHERE kind = 'link' ORDER BY 1, 2");
      if (!links.empty()) {
        const auto& l = links[static_cast<std::size_t>(pick(static_cast<int>(links.size())))];
        call(ws, "delete_relation", fmt::format(R"({{"fromId":{},"toId":{},"kind":"link"}})", q(l[0]), q(l[1])));
      }
    } else if (what == 7) {
      call(ws, "archive_object", fmt::format(R"({{"id":{}}})", q(id)));
    } else if (what == 8) {
      call(ws, "trash_object", fmt::format(R"({{"id":{}}})", q(id)));
    } else if (what == 9) {
      call(ws, "restore_object", fmt::format(R"({{"id":{}}})", q(id)));
    } else if (what == 10) {
      deletions_.push_back(
          {id, ws_[ws].store->scalar(fmt::format("SELECT COALESCE(MAX(updated_at), '') FROM objects WHERE id = {}", q(id)))});
      call(ws, "delete_object", fmt::format(R"({{"id":{}}})", q(id)));
    } else {
      declare_copy(ws, id);
    }
  }

  // One object that two workspaces both have goes to a different parent (or
  // none) on each, before either hears of the other's move.
  void concurrent_move() {
    const int a = pick(kWorkspaces);
    const int b = (a + 1 + pick(kWorkspaces - 1)) % kWorkspaces;
    auto target = any_object(a);
    if (!target || ids(b, "id = " + q(*target)).empty()) {
      return;
    }
    for (int ws : {a, b}) {
      auto parent = any_object(ws);
      call(ws, "move_object", fmt::format(R"({{"id":{},"newParentId":{}}})", q(*target),
                                          parent && pick(4) > 0 ? q(*parent) : "null"));
    }
  }

  // A conflicting copy made here: a new object of the original's type, whose
  // descriptor travels with this workspace's next snapshot.
  void declare_copy(int ws, const std::string& original) {
    const std::string answer = call(ws, "create_object", R"({"type":"note","title":"copy"})");
    auto created = json::parse(answer);
    if (!created || created->find("id") == nullptr) {
      return;
    }
    const std::string copy = created->find("id")->as_string();
    std::vector<std::string> fields = pick(2) == 0 ? std::vector<std::string>{"title"}
                                                   : std::vector<std::string>{"content", "props"};
    ws_[ws].outgoing_conflicts.push_back(testing::descriptor(original, copy, fields));
    declared_.push_back({original, copy, fields});
  }

  // The peer sees a fresh snapshot of `ws` and sends it one change stamped by
  // its own clock, ten minutes ahead.
  void peer_edit(int ws) {
    const json::Value view = export_of(ws);
    const json::Array& objects = view.find("objects")->as_array();
    const json::Array& relations = view.find("relations")->as_array();
    const std::int64_t now = common::now_ms() + kPeerAheadMs;
    testing::Request request;
    const int what = pick(5);
    if (objects.empty() || what == 0) {
      testing::ObjectRecord created{.id = common::new_uuid_v4_text(), .title = "peer", .updated_at = now,
                                    .created_at = now};
      request.object(created);
      if (!objects.empty()) {
        const std::string parent = pick_record(objects).find("id")->as_string();
        request.relations.push_back(testing::relation(created.id, parent, "in", now));
      }
    } else if (what == 1 || what == 2) {
      json::Value edited = pick_record(objects);
      json::Object& o = edited.as_object();
      const std::int64_t after = std::max(now, o.find("updated_at")->as_int() + 1);
      o.set("updated_at", json::Value(after));
      o.set(what == 1 ? "title" : "props",
            json::Value(what == 1 ? fmt::format("peer{}", pick(100)) : fmt::format("{{\"p\":{}}}", pick(100))));
      request.objects.push_back(edited);
    } else if (what == 3) {
      const json::Value& gone = pick_record(objects);
      const std::int64_t seen = gone.find("updated_at")->as_int();
      deletions_.push_back({gone.find("id")->as_string(), std::to_string(seen)});
      request.tombstones.push_back(testing::tombstone(gone.find("id")->as_string(), std::max(now, seen + 1)));
    } else if (!relations.empty()) {
      const json::Value& r = pick_record(relations);
      request.relation_tombstones.push_back(testing::relation_tombstone(
          r.find("from_id")->as_string(), r.find("to_id")->as_string(), r.find("kind")->as_string(),
          std::max(now, r.find("created_at")->as_int() + 1)));
    } else {
      const std::string from = pick_record(objects).find("id")->as_string();
      const std::string to = pick_record(objects).find("id")->as_string();
      request.relations.push_back(testing::relation(from, to, "link", now));
    }
    apply(ws, request, "peer");
  }

  const json::Value& pick_record(const json::Array& list) {
    return list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))];
  }

  json::Value export_of(int ws) {
    const std::string answer = ws_[ws].store->call("sync_export", "{}");
    auto parsed = json::parse(answer);
    if (!parsed || !parsed->is_object()) {
      fail(fmt::format("ws{} sync_export answered {}", ws, answer));
      return json::Value(json::Object{{"objects", json::Array{}}, {"relations", json::Array{}}});
    }
    ws_[ws].last_export = *parsed;
    old_snapshots_.push_back({ws, *parsed});
    return *parsed;
  }

  void exchange_random() {
    const int from = pick(kWorkspaces);
    const int to = (from + 1 + pick(kWorkspaces - 1)) % kWorkspaces;
    const bool old = !old_snapshots_.empty() && pick(5) == 0;
    exchange(from, to, pick(3) == 0, old);
  }

  // Sends a snapshot of `from` (a fresh one, or an old one of any workspace)
  // to `to`, with a plan from `to`'s last export when asked.
  void exchange(int from, int to, bool planned, bool old) {
    json::Value snapshot = export_of(from);
    if (old) {
      snapshot = old_snapshots_[static_cast<std::size_t>(pick(static_cast<int>(old_snapshots_.size())))].second;
    }
    testing::Request request;
    request.objects = snapshot.find("objects")->as_array();
    request.relations = snapshot.find("relations")->as_array();
    request.tombstones = snapshot.find("tombstones")->as_array();
    request.relation_tombstones = snapshot.find("relationTombstones")->as_array();
    request.conflicts = snapshot.find("conflicts")->as_array();
    for (auto& d : ws_[from].outgoing_conflicts) request.conflicts.push_back(d);
    ws_[from].outgoing_conflicts.clear();
    if (planned && ws_[to].last_export) {
      const json::Value& seen = *ws_[to].last_export;
      std::map<std::string, std::int64_t> known;
      for (const auto& o : seen.find("objects")->as_array()) {
        known[o.find("id")->as_string()] = o.find("updated_at")->as_int();
      }
      json::Object plan;
      for (const auto& o : request.objects) {
        const std::string& id = o.find("id")->as_string();
        auto it = known.find(id);
        plan.push_back(id, it == known.end() ? json::Value(nullptr) : json::Value(it->second));
      }
      request.expected = json::Value(std::move(plan));
      request.cursor = seen.find("cursor")->as_int();
    }
    apply(to, request, fmt::format("from ws{}{}{}", from, planned ? " planned" : "", old ? " old" : ""));
  }

  void apply(int ws, const testing::Request& request, const std::string& how) {
    log_.push_back(fmt::format("ws{} sync_apply {}", ws, how));
    const std::string answer = call(ws, "sync_apply", request.payload());
    if (answer.starts_with("error: ")) {
      fail(fmt::format("ws{} sync_apply failed: {}", ws, answer));
    }
    for (auto& d : declared_) {
      if (!d.recorded) {
        d.recorded = ws_[ws].store->scalar(fmt::format("SELECT COUNT(*) FROM sync_conflicts WHERE copy_id = '{}'",
                                                       d.copy)) != "0";
      }
    }
  }

  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (auto& ws : ws_) {
      std::string text;
      for (auto& row : ws.store->rows(testing::kReplicatedStateSql)) text += row[0] + "\n";
      out.push_back(std::move(text));
    }
    return out;
  }

  std::string compare() {
    const std::vector<std::string> all = states();
    for (int ws = 1; ws < kWorkspaces; ++ws) {
      if (all[ws] != all[0]) {
        return fmt::format("ws0 and ws{} differ:\n{}--\n{}", ws, all[0], all[ws]);
      }
    }
    const std::string two_parents = ws_[0].store->scalar(
        "SELECT COALESCE(group_concat(from_id), '') FROM (SELECT from_id FROM relations WHERE kind = 'in' "
        "GROUP BY from_id HAVING COUNT(*) > 1)");
    if (!two_parents.empty()) {
      return "objects with two parents: " + two_parents;
    }
    for (const Deletion& d : deletions_) {
      const std::string alive =
          ws_[0].store->scalar(fmt::format("SELECT COALESCE(MAX(updated_at), '') FROM objects WHERE id = {}", q(d.id)));
      if (!alive.empty() && !d.seen.empty() && std::stoll(alive) <= std::stoll(d.seen)) {
        return fmt::format("{} was deleted at version {} and is back at version {}", d.id, d.seen, alive);
      }
    }
    for (const Declared& d : declared_) {
      const bool alive = ws_[0].store->scalar(fmt::format("SELECT COUNT(*) FROM objects WHERE id IN ('{}', '{}')",
                                                          d.original, d.copy)) == "2";
      // A deletion for good takes the record with it, also where a newer
      // version brings the object back later.
      if (!alive || !d.recorded || deleted_.contains(d.original) || deleted_.contains(d.copy)) {
        continue;
      }
      const std::string row = ws_[0].store->scalar(
          fmt::format("SELECT original_id || ' ' || fields FROM sync_conflicts WHERE copy_id = '{}'", d.copy));
      if (!row.starts_with(d.original + " ")) {
        return fmt::format("conflict of {} missing: {}", d.copy, row);
      }
      const auto stored = parse_field_list(row.substr(d.original.size() + 1));
      for (const auto& f : d.fields) {
        if (std::find(stored.begin(), stored.end(), f) == stored.end()) {
          return fmt::format("conflict of {} lost the field {}: {}", d.copy, f, row);
        }
      }
    }
    return "";
  }

  void fail(std::string text) {
    if (problem_.empty()) {
      problem_ = std::move(text);
    }
  }

  std::mt19937 random_;
  Workspace ws_[kWorkspaces];
  std::vector<std::pair<int, json::Value>> old_snapshots_;
  std::vector<Declared> declared_;
  std::set<std::string> deleted_;  // ids deleted for good somewhere, at some time
  struct Deletion {
    std::string id;
    std::string seen;  // the updated_at the deleting side saw ("" when it had no row)
  };
  std::vector<Deletion> deletions_;
  std::vector<std::string> log_;
  std::string problem_;
};

int seed_count() {
  if (const char* asked = std::getenv("CORVANE_SYNC_SOAK_SEEDS")) {
    return std::max(1, std::atoi(asked));
  }
  return kDefaultSeeds;
}

class SyncConvergence : public ::testing::TestWithParam<int> {};

TEST_P(SyncConvergence, WorkspacesThatExchangeSnapshotsEndUpAlike) {
  const int seeds = seed_count();
  for (int seed = GetParam(); seed < seeds; seed += kShards) {
    Scenario run(static_cast<unsigned>(seed));
    const std::string problem = run.go();
    if (!problem.empty()) {
      std::string log;
      for (const auto& line : run.log()) log += line + "\n";
      FAIL() << "seed " << seed << ": " << problem << "\noperations:\n" << log;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, SyncConvergence, ::testing::Range(0, kShards));

}  // namespace
}  // namespace corvane::sync
