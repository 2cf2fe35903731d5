/*
 * Sends JSON payloads to the commands that store, list and delete data sources, and checks both
 * the answers and the rows left in the data_sources table. Each test builds its own Store, so row
 * counts start from zero. An upsert answers with the stored row, which the tests compare with what
 * was sent or with a later answer for the same id.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "objects/object_commands_fixture.h"

namespace corvane::files {
namespace {

using objects::commands_testing::Store;

// The 4 opening the third group is the UUID version, and the 8, 9, a or b opening the fourth is
// the variant. Upper-case digits do not match.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(FilesDataSources, BlankOrAbsentIdsGetFreshUuidsAndNamesAreTrimmed) {
  Store store;
  // Each entry is spliced in front of the name key and so brings its own trailing comma; the empty
  // one leaves the id out altogether.
  for (const char* id : {"", R"("id":null,)", R"("id":"   ",)"}) {
    SCOPED_TRACE(id);
    const json::Value row =
        store.ok("upsert_data_source", fmt::format(R"({{{}"name":"  Sales \u00a0","definition":" [1, 2] "}})", id));
    EXPECT_TRUE(std::regex_match(row.find("id")->as_string(), kUuidV4)) << json::write(row);
    EXPECT_EQ(row.find("name")->as_string(), "Sales");
    EXPECT_EQ(row.find("definition")->as_string(), " [1, 2] ");
    EXPECT_EQ(row.find("created_at")->as_int(), row.find("updated_at")->as_int());
  }
  EXPECT_EQ(store.scalar("SELECT count(DISTINCT id) FROM data_sources"), "3");
  // A given id is used untrimmed.
  EXPECT_EQ(store.ok("upsert_data_source", R"({"id":" x ","name":"n","definition":"7"})").find("id")->as_string(), " x ");
}

TEST(FilesDataSources, RefusalsWriteNothing) {
  Store store;
  // The column counts the characters read: in `{} x` the x is the fourth, and an empty text stops
  // at column 0.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name":" \t","definition":"{}"})", "error: data source name cannot be empty"},
      {R"({"name":"a","definition":""})", "error: EOF while parsing a value at line 1 column 0"},
      {R"({"name":"a","definition":"{"})", "error: EOF while parsing an object at line 1 column 1"},
      {R"({"name":"a","definition":"{} x"})", "error: trailing characters at line 1 column 4"},
  };
  for (const auto& [payload, expected] : cases) {
    EXPECT_EQ(store.call("upsert_data_source", payload), expected) << payload;
  }
  EXPECT_EQ(store.scalar("SELECT count(*) FROM data_sources"), "0");
}

TEST(FilesDataSources, UpdateKeepsCreatedAtListsByNameAndDeletesOnce) {
  Store store;
  const json::Value first = store.ok("upsert_data_source", R"({"id":"b","name":"beta","definition":"{}"})");
  // Without the pause both upserts could get the same timestamp, and the strict comparison of
  // updated_at below would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const json::Value again = store.ok("upsert_data_source", R"({"id":"b","name":"beta","definition":"{\"v\":2}"})");
  EXPECT_EQ(again.find("created_at")->as_int(), first.find("created_at")->as_int());
  EXPECT_GT(again.find("updated_at")->as_int(), first.find("updated_at")->as_int());
  EXPECT_EQ(again.find("definition")->as_string(), R"({"v":2})");
  store.ok("upsert_data_source", R"({"id":"a","name":"Alpha","definition":"1"})");

  const json::Value list = store.ok("list_data_sources", "{}");
  ASSERT_EQ(list.as_array().size(), 2u);
  EXPECT_EQ(list.as_array()[0].find("name")->as_string(), "Alpha");
  EXPECT_EQ(list.as_array()[1].find("name")->as_string(), "beta");
  // Comparing the whole row as text pins the key order and shows that definition travels as a
  // string of JSON, not as a nested object.
  EXPECT_EQ(json::write(list.as_array()[1]),
            fmt::format(R"({{"id":"b","name":"beta","definition":"{{\"v\":2}}","created_at":{},"updated_at":{}}})",
                        first.find("created_at")->as_int(), again.find("updated_at")->as_int()));

  EXPECT_EQ(store.call("delete_data_source", R"({"id":"b"})"), "true");
  EXPECT_EQ(store.call("delete_data_source", R"({"id":"b"})"), "false");
  EXPECT_EQ(store.ok("list_data_sources", "{}").as_array().size(), 1u);
}

}  // namespace
}  // namespace corvane::files
