// Two workspaces whose clocks disagree by minutes exchange full snapshots
// (sync_export → sync_apply) after a delete or after moving the same object
// to different folders: both must end alike, the delete kept and one parent.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock_offset.h"
#include "objects/object_commands_fixture.h"
#include "sync/apply_fixture.h"

namespace corvane::sync {
namespace {

using objects::commands_testing::q;
using objects::commands_testing::Store;

constexpr std::int64_t kMinute = 60 * 1000;

// A workspace whose clock runs `offset_ms` from the real one while it works.
struct Device {
  explicit Device(std::int64_t offset) : offset_ms(offset) {}

  std::string call(const std::string& name, const std::string& payload) {
    common::set_clock_offset_ms(offset_ms);
    std::string answer = store.call(name, payload);
    common::set_clock_offset_ms(0);
    return answer;
  }
  std::string ok(const std::string& name, const std::string& payload) {
    std::string answer = call(name, payload);
    EXPECT_FALSE(answer.starts_with("error: ")) << name << " " << payload << " answered " << answer;
    return answer;
  }
  std::string create(const std::string& title, const std::string& parent = "") {
    auto created = json::parse(ok("create_object", fmt::format(R"({{"type":"note","title":{}{}}})", q(title),
                                                                 parent.empty() ? "" : ",\"parentId\":" + q(parent))));
    return created && created->find("id") ? created->find("id")->as_string() : "";
  }
  std::vector<std::string> parents(const std::string& id) {
    std::vector<std::string> out;
    for (auto& row : store.rows(fmt::format("SELECT to_id FROM relations WHERE from_id = '{}' AND kind = 'in'", id))) {
      out.push_back(row[0]);
    }
    return out;
  }
  std::string state() {
    std::string text;
    for (auto& row : store.rows(testing::kReplicatedStateSql)) text += row[0] + "\n";
    return text;
  }

  Store store;
  std::int64_t offset_ms;
};

// Hands `from`'s whole snapshot to `to`.
void send(Device& from, Device& to) {
  auto snapshot = json::parse(from.ok("sync_export", "{}"));
  ASSERT_TRUE(snapshot && snapshot->is_object());
  testing::Request request;
  request.objects = snapshot->find("objects")->as_array();
  request.relations = snapshot->find("relations")->as_array();
  request.tombstones = snapshot->find("tombstones")->as_array();
  request.relation_tombstones = snapshot->find("relationTombstones")->as_array();
  to.ok("sync_apply", request.payload());
}

void exchange(Device& a, Device& b) {
  send(a, b);
  send(b, a);
  send(a, b);
}

TEST(SkewedDevices, ADeleteOnAClockBehindBeatsTheVersionItSaw) {
  Device fast(0);
  Device slow(-3 * kMinute);
  const std::string note = fast.create("n");
  fast.ok("update_object", fmt::format(R"({{"id":{},"title":"edited ahead"}})", q(note)));
  send(fast, slow);
  slow.ok("trash_object", fmt::format(R"({{"id":{}}})", q(note)));
  EXPECT_EQ(slow.ok("delete_object", fmt::format(R"({{"id":{}}})", q(note))), "true");
  exchange(fast, slow);

  for (Device* d : {&fast, &slow}) {
    EXPECT_EQ(d->store.scalar(fmt::format("SELECT COUNT(*) FROM objects WHERE id = '{}'", note)), "0");
    EXPECT_EQ(d->store.scalar(fmt::format("SELECT COUNT(*) FROM sync_tombstones WHERE object_id = '{}'", note)), "1");
  }
  EXPECT_EQ(fast.state(), slow.state());

  // An edit made after the delete, on a device that had not heard of it, is
  // stamped later and still brings the note back on both.
  Device third(7 * kMinute);
  const std::string revived = fast.create("r");
  send(fast, third);
  send(fast, slow);
  slow.ok("delete_object", fmt::format(R"({{"id":{}}})", q(revived)));
  third.ok("update_object", fmt::format(R"({{"id":{},"title":"kept"}})", q(revived)));
  exchange(slow, third);
  EXPECT_EQ(slow.store.scalar(fmt::format("SELECT title FROM objects WHERE id = '{}'", revived)), "kept");
  EXPECT_EQ(slow.state(), third.state());
}

// Both devices move the same note from one folder to another folder each; the
// later move by the stamps wins on both, whichever clock is ahead and
// whichever snapshot arrives first.
TEST(SkewedDevices, ConcurrentMovesLeaveOneParentTheSameOnBoth) {
  struct Case {
    std::int64_t second_offset;
    bool second_sends_first;
    bool second_wins;
  };
  const std::vector<Case> cases = {
      {7 * kMinute, false, true},
      {7 * kMinute, true, true},
      {-3 * kMinute, false, false},
      {-3 * kMinute, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("offset {} second first {}", c.second_offset, c.second_sends_first));
    Device first(0);
    Device second(c.second_offset);
    const std::string start = first.create("start");
    const std::string one = first.create("Folder One");
    const std::string two = first.create("Folder Two");
    const std::string note = first.create("note", start);
    send(first, second);
    first.ok("move_object", fmt::format(R"({{"id":{},"newParentId":{}}})", q(note), q(one)));
    second.ok("move_object", fmt::format(R"({{"id":{},"newParentId":{}}})", q(note), q(two)));
    if (c.second_sends_first) {
      exchange(second, first);
    } else {
      exchange(first, second);
    }
    const std::vector<std::string> expected{c.second_wins ? two : one};
    for (Device* d : {&first, &second}) {
      EXPECT_EQ(d->parents(note), expected);
      auto read = json::parse(d->ok("get_object", fmt::format(R"({{"id":{}}})", q(note))));
      ASSERT_TRUE(read && read->find("parent_id"));
      EXPECT_EQ(json::write(*read->find("parent_id")), q(expected[0]));
    }
    EXPECT_EQ(first.state(), second.state());
  }
}

// Each device puts one folder under the other: after the exchange no folder
// lies above itself, the same on both.
TEST(SkewedDevices, CrossedMovesEndWithoutACycle) {
  Device first(0);
  Device second(-3 * kMinute);
  const std::string x = first.create("x");
  const std::string y = first.create("y");
  send(first, second);
  first.ok("move_object", fmt::format(R"({{"id":{},"newParentId":{}}})", q(x), q(y)));
  second.ok("move_object", fmt::format(R"({{"id":{},"newParentId":{}}})", q(y), q(x)));
  exchange(second, first);
  for (Device* d : {&first, &second}) {
    EXPECT_EQ(d->parents(x), std::vector<std::string>{y});
    EXPECT_TRUE(d->parents(y).empty());
  }
  EXPECT_EQ(first.state(), second.state());
}

}  // namespace
}  // namespace corvane::sync
