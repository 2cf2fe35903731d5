// Rows as another SQLite client, an older version or a peer may leave them:
// times stored as reals or texts, a content stored as a blob, a title whose
// bytes are not UTF-8. Every read takes what it can, a listing leaves out
// only the row that cannot be read at all (which still opens by its id), and
// every answer is UTF-8 JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "objects/object_commands_fixture.h"
#include "objects/object_rows.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// The answer parsed, after checking that its text is well-formed UTF-8 (the
// JSON reader refuses anything else as well).
json::Value strict_answer(Store& store, const std::string& command, const std::string& payload) {
  const std::string answer = store.call(command, payload);
  EXPECT_TRUE(common::is_valid_utf8(answer)) << command << " wrote bytes that are not UTF-8";
  auto parsed = json::parse(answer);
  EXPECT_TRUE(parsed && !answer.starts_with("error: ")) << command << " answered " << answer;
  return parsed ? *parsed : json::Value();
}

std::vector<std::string> sorted_ids(const json::Value& list) {
  std::vector<std::string> out;
  for (const auto& item : list.as_array()) out.push_back(item.find("id")->as_string());
  std::ranges::sort(out);
  return out;
}

// The created_at column without its INTEGER affinity, as a table made by
// another client may have it: a text such as "5" then stays a text.
void loosen_created_at(Store& store) {
  store.exec(
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = replace(sql, 'created_at INTEGER', 'created_at') WHERE name = 'objects';"
      "PRAGMA writable_schema = OFF;");
  const std::string version = store.scalar("PRAGMA schema_version");
  store.exec("PRAGMA schema_version = " + std::to_string(std::stoll(version) + 1));
}

TEST(OddObjectRows, ListingsSearchAndReadsTakeThemAndSkipOnlyTheUnreadable) {
  Store store;
  loosen_created_at(store);
  struct Row {
    std::string title;
    std::string change;  // SQL assignments for the row
    std::string field;   // the field to check, with its expected JSON
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"real plan", "updated_at = 0.25", "updated_at", "0"},
      {"whole real plan", "updated_at = 7.0, created_at = -2.9", "created_at", "-2"},
      {"text plan", "created_at = '5'", "created_at", "5"},
      {"blob plan", "content = X'7B2274223AFF7D'", "content", q("{\"t\":\xEF\xBF\xBD}")},
      {"plain plan", "", "title", q("plain plan")},
      {"bad bytes", "title = CAST(X'706C616E20FF' AS TEXT)", "title", q("plan \xEF\xBF\xBD")},
  };
  std::vector<std::string> ids;
  for (const Row& row : rows) {
    const std::string id = store.create("note", row.title);
    ids.push_back(id);
    if (!row.change.empty()) {
      store.exec("UPDATE objects SET " + row.change + " WHERE id = " + q(id));
    }
  }
  const std::string unreadable = store.create("note", "soon plan");
  store.exec("UPDATE objects SET created_at = 'soon' WHERE id = " + q(unreadable));
  std::vector<std::string> readable = ids;
  std::ranges::sort(readable);

  EXPECT_EQ(sorted_ids(strict_answer(store, "list_objects", "{}")), readable);
  EXPECT_EQ(sorted_ids(strict_answer(store, "list_objects", R"({"type":"note"})")), readable);
  EXPECT_EQ(sorted_ids(strict_answer(store, "search_objects", R"({"query":"plan"})")), readable);
  EXPECT_EQ(sorted_ids(strict_answer(store, "search_objects_text", R"({"query":"plan"})")), readable);

  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].title);
    const json::Value object = strict_answer(store, "get_object", R"({"id":)" + q(ids[i]) + "}");
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(json::write(*object.find(rows[i].field)), rows[i].expected);
  }
  // Read by itself, the row the listings leave out opens, its time as
  // SQLite's CAST reads it, so that the window can repair or delete it.
  const json::Value opened = strict_answer(store, "get_object", R"({"id":)" + q(unreadable) + "}");
  ASSERT_TRUE(opened.is_object());
  EXPECT_EQ(json::write(*opened.find("created_at")), "0");
  EXPECT_EQ(json::write(*opened.find("title")), q("soon plan"));
}

// One time column read as a listing reads it, from each storage class.
TEST(OddObjectRows, TimesAreWholeMillisecondsOrUnreadable) {
  auto conn = sqlite::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  const struct {
    const char* value;
    std::optional<std::int64_t> millis;
  } cases[] = {
      {"42", 42},
      {"5.0", 5},
      {"-0.9", 0},
      {"1e300", std::nullopt},
      {"' 7 '", 7},
      {"'1.5e3'", 1500},
      {"'+12'", 12},
      {"'soon'", std::nullopt},
      {"''", std::nullopt},
      {"X'35'", std::nullopt},
      {"NULL", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto stmt = (*conn)->prepare(std::string("SELECT ") + c.value);
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step().value_or(false));
    auto millis = read_object_millis(stmt->row(), 0);
    EXPECT_EQ(millis ? std::optional<std::int64_t>(*millis) : std::nullopt, c.millis);
  }
}

}  // namespace
}  // namespace corvane::objects
