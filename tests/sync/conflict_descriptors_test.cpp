/*
 * Checks how a stored field list is read back and which conflict records the descriptor listing
 * shows. The parser is called directly, while the listing runs as a command against a store whose
 * conflict rows are written by plain SQL, so that even an unreadable list can be put there.
 * Objects are then archived, trashed and restored by SQL, and each answer is compared with the
 * expected descriptors as sorted JSON texts.
 */
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objects/object_commands_fixture.h"
#include "sync/sync_conflicts.h"

namespace corvane::sync {
namespace {

using objects::commands_testing::Store;

TEST(ConflictDescriptorsFields, OnlyAnArrayOfStringsIsAFieldList) {
  using F = std::vector<std::string>;
  EXPECT_EQ(parse_field_list(R"(["content","title"])"), (F{"content", "title"}));
  EXPECT_EQ(parse_field_list("[]"), F{});
  // Bad input gives an empty list, not an error, and one wrong element discards the whole list:
  // ["title",1] does not yield "title".
  for (const char* bad : {"", "not json", R"(["title",1])", R"({"0":"title"})", R"("title")"}) {
    EXPECT_EQ(parse_field_list(bad), F{}) << bad;
  }
}

// Records between an original and its copies, some of them hidden by the
// Trash or the archive; the command lists the live ones.
TEST(ConflictDescriptorsCommand, ListsThePairsWhoseBothEndsAreLive) {
  Store store;
  const std::string original = store.create("note", "original");
  const std::string gone_original = store.create("note", "gone");
  std::vector<std::string> copies;
  for (int i = 0; i < 5; ++i) copies.push_back(store.create("note", fmt::format("copy {}", i)));
  const auto record = [&](const std::string& copy, const std::string& orig, std::string_view fields) {
    store.exec(fmt::format("INSERT INTO sync_conflicts (copy_id, original_id, fields) VALUES "
                           "('{}', '{}', '{}')",
                           copy, orig, fields));
  };
  // Of the five records, 2 loses its copy to the archive, 3 its original to the Trash and 4 its
  // copy to the Trash, which leaves 0 and 1.
  record(copies[0], original, R"(["content","title"])");
  record(copies[1], original, "not json");
  record(copies[2], original, R"(["props"])");
  record(copies[3], gone_original, R"(["title"])");
  record(copies[4], original, R"(["type"])");
  store.exec(fmt::format("UPDATE objects SET archived_at = 5 WHERE id = '{}'", copies[2]));
  store.exec(fmt::format("UPDATE objects SET trashed_at = 5 WHERE id = '{}'", gone_original));
  store.exec(fmt::format("UPDATE objects SET trashed_at = 5 WHERE id = '{}'", copies[4]));

  // Sorting both sides keeps the test independent of the order in which the command lists the
  // pairs.
  const auto listed = [&] {
    json::Value answer = store.ok("sync_conflict_descriptors", "{}");
    std::vector<std::string> out;
    for (const auto& d : answer.as_array()) out.push_back(json::write(d));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto expected = [&](const std::string& copy, std::string_view fields) {
    return fmt::format(R"({{"originalId":"{}","copyId":"{}","fields":{}}})", original, copy,
                       fields);
  };
  // The record with the unreadable list is still listed, with no fields.
  std::vector<std::string> want = {expected(copies[0], R"(["content","title"])"),
                                   expected(copies[1], "[]")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed(), want);

  // Out of the archive, the pair shows up again.
  store.exec(fmt::format("UPDATE objects SET archived_at = NULL WHERE id = '{}'", copies[2]));
  want.push_back(expected(copies[2], R"(["props"])"));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed(), want);
}

}  // namespace
}  // namespace corvane::sync
