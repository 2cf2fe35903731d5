// Object rows that another program wrote with storage classes this program
// never writes (a real or text time, blob content, a title that is not
// UTF-8) must not stop sync_export: it exports what it can read with its
// times as whole milliseconds, leaves out a row it cannot read, and a peer
// applying the snapshot ends up with the same objects. The window can open
// and delete the row the export leaves out, and after the rows are repaired
// through the window the next export converges as well.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "sync/apply_fixture.h"

namespace corvane::sync {
namespace {

using db::testing::TempDir;

// A workspace on a file, driven through dispatch_command as the window drives it.
class Workspace {
 public:
  explicit Workspace(const std::string& file) : handle_(corvane::testing::make_handle("")) {
    auto conn = db::open_database(file);
    EXPECT_TRUE(conn) << conn.error().to_string();
    if (conn) {
      handle_->manage(std::make_shared<app::AppState>(std::move(*conn)));
    }
  }
  std::string call(const std::string& name, const std::string& payload) {
    return corvane::testing::call(*handle_, name, payload);
  }
  // The snapshot of sync_export; a failure is reported and gives null.
  json::Value export_snapshot() {
    const std::string answer = call("sync_export", "{}");
    auto parsed = json::parse(answer);
    EXPECT_TRUE(parsed && parsed->is_object()) << answer;
    return parsed && parsed->is_object() ? *parsed : json::Value();
  }

 private:
  std::unique_ptr<app::AppHandle> handle_;
};

// The snapshot's objects whose id starts with "odd-", by id, as JSON text.
std::map<std::string, std::string> odd_objects(const json::Value& snapshot) {
  std::map<std::string, std::string> out;
  if (!snapshot.is_object()) return out;
  for (const auto& o : snapshot.find("objects")->as_array()) {
    const std::string& id = o.find("id")->as_string();
    if (id.starts_with("odd-")) out[id] = json::write(o);
  }
  return out;
}

std::string apply_payload(const json::Value& snapshot) {
  testing::Request request;
  request.objects = snapshot.find("objects")->as_array();
  request.relations = snapshot.find("relations")->as_array();
  request.tombstones = snapshot.find("tombstones")->as_array();
  request.relation_tombstones = snapshot.find("relationTombstones")->as_array();
  return request.payload();
}

struct OddRow {
  std::string id;
  std::string values;  // id, type, title, content, props, created_at, updated_at
};

// As another program writes them; the columns take what they are given
// (a text that reads as no number stays text in an INTEGER column).
const std::vector<OddRow> kOddRows = {
    {"odd-real-updated", "'odd-real-updated','note','quarter','{}','{}',1.75,0.25"},
    {"odd-text-created", "'odd-text-created','note','dated','{}','{}','2024-05-01',5"},
    {"odd-blob-content", "'odd-blob-content','note','blob',X'7B7D','{}',1,6"},
    {"odd-bad-title", "'odd-bad-title','note',CAST(X'41FF42' AS TEXT),'{}','{}',1,7"},
};

TEST(SyncOddRows, ExportSkipsNothingItCanReadAndAPeerConvergesBeforeAndAfterRepair) {
  TempDir home;
  const std::string file = home.file("corvane.db");
  Workspace window(file);
  Workspace peer(home.file("peer.db"));
  {
    auto other = sqlite::Connection::open(file);
    ASSERT_TRUE(other);
    for (const auto& row : kOddRows) {
      ASSERT_TRUE((*other)->execute_batch(fmt::format(
          "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) VALUES ({});", row.values)))
          << row.id;
    }
    // An entry that an older trigger copied with the real time as it was.
    ASSERT_TRUE((*other)->execute_batch(
        "INSERT INTO sync_outbox (event_id, operation_id, event, object_id, object_type, occurred_at, payload) "
        "VALUES (NULL, 'pending:operation:old', 'object.updated', 'odd-real-updated', 'note', 0.5, '{}');"));
    auto stored = (*other)->query_row(
        "SELECT count(*) FROM sync_outbox WHERE typeof(occurred_at) <> 'integer' AND operation_id <> "
        "'pending:operation:old'",
        {}, [](const sqlite::Row& r) { return r.get_int(0); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, 0) << "the outbox trigger stores whole milliseconds";
  }

  const json::Value first = window.export_snapshot();
  ASSERT_TRUE(first.is_object());
  const auto exported = odd_objects(first);
  // Times cut toward zero as SQLite's CAST does; blob and invalid text read as
  // UTF-8 with U+FFFD; the text creation time that reads as no number leaves
  // its row out.
  const std::map<std::string, std::string> expected_first = {
      {"odd-real-updated", "\"title\":\"quarter\",\"content\":\"{}\",\"props\":\"{}\",\"created_at\":1,\"updated_at\":0,"},
      {"odd-blob-content", "\"title\":\"blob\",\"content\":\"{}\",\"props\":\"{}\",\"created_at\":1,\"updated_at\":6,"},
      {"odd-bad-title", "\"title\":\"A\xEF\xBF\xBD" "B\",\"content\":\"{}\",\"props\":\"{}\",\"created_at\":1,\"updated_at\":7,"},
  };
  ASSERT_EQ(exported.size(), expected_first.size());
  for (const auto& [id, part] : expected_first) {
    ASSERT_TRUE(exported.contains(id)) << id;
    EXPECT_NE(exported.at(id).find(part), std::string::npos) << exported.at(id);
  }
  for (const auto& entry : first.find("outbox")->as_array()) {
    const json::Value& at = *entry.find("occurred_at");
    EXPECT_TRUE(at.is_number() && !at.is_double()) << json::write(entry);
  }

  const std::string applied = peer.call("sync_apply", apply_payload(first));
  ASSERT_FALSE(applied.starts_with("error: ")) << applied;
  EXPECT_EQ(odd_objects(peer.export_snapshot()), exported);

  // The row the export left out opens in the window and goes; the others are
  // repaired by an edit.
  const std::string opened = window.call("get_object", R"({"id":"odd-text-created"})");
  ASSERT_FALSE(opened.starts_with("error: ")) << opened;
  EXPECT_NE(opened.find(R"("title":"dated")"), std::string::npos) << opened;
  const std::string deleted = window.call("delete_object", R"({"id":"odd-text-created"})");
  ASSERT_FALSE(deleted.starts_with("error: ")) << deleted;
  for (const char* id : {"odd-real-updated", "odd-blob-content", "odd-bad-title"}) {
    const std::string edited =
        window.call("update_object", fmt::format(R"({{"id":"{}","title":"repaired","content":"{{}}"}})", id));
    ASSERT_FALSE(edited.starts_with("error: ")) << id << ": " << edited;
  }

  const json::Value second = window.export_snapshot();
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(odd_objects(second).size(), 3u);
  bool tombstoned = false;
  for (const auto& t : second.find("tombstones")->as_array()) {
    tombstoned = tombstoned || t.find("object_id")->as_string() == "odd-text-created";
  }
  EXPECT_TRUE(tombstoned);
  const std::string reapplied = peer.call("sync_apply", apply_payload(second));
  ASSERT_FALSE(reapplied.starts_with("error: ")) << reapplied;
  EXPECT_EQ(odd_objects(peer.export_snapshot()), odd_objects(second));
}

}  // namespace
}  // namespace corvane::sync
