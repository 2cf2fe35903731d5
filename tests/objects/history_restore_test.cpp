/*
 * Checks that restore_version puts an older state of an object back and records this as a new
 * history entry. The tests mostly write history rows by SQL, so that a patch can hold anything,
 * even broken JSON, then restore by entry id and compare the object and its history. A patch is a
 * JSON object whose `content` and `props` are themselves strings of text. Most tests go through
 * the command; the last one calls the store function directly, which reports failures differently.
 */
#include <gtest/gtest.h>

#include "objects/history.h"
#include "objects/object_commands_fixture.h"
#include "objects/restore.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// Adds an entry with `patch` for `id` and answers its entry id.
std::string add_entry(Store& store, const std::string& id, const std::string& patch,
                      const std::string& source = "local") {
  // The patch goes into the SQL unescaped, so it must not contain a single quote.
  store.exec("INSERT INTO history (object_id, ts, patch, source) VALUES ('" + id + "', 1, " + "'" +
             patch + "', '" + source + "')");
  // The row just inserted has the highest id.
  return store.scalar("SELECT max(id) FROM history");
}

std::string restore(Store& store, const std::string& id, const std::string& entry) {
  // The entry id is put in without quotes, since versionId is a number.
  return store.call("restore_version",
                    R"({"objectId":)" + q(id) + R"(,"versionId":)" + entry + "}");
}

TEST(HistoryRestore, PutsTheSnapshotBackAsARestoreEdit) {
  Store store;
  const std::string id = store.create("note", "Now", R"({"type":"doc"})", R"({"a":1})");
  const Object before = store.read(id);
  // The snapshot's props have their keys out of order and a stray space, so that the rewriting
  // shows in the result.
  const std::string entry = add_entry(
      store, id,
      R"({"content":"{\"type\":\"doc\",\"content\":[]}","props":"{\"b\":2, \"a\":0}","title":"Then"})");
  const Object restored =
      store.object("restore_version", R"({"objectId":)" + q(id) + R"(,"versionId":)" + entry + "}");
  EXPECT_EQ(restored.title, "Then");
  EXPECT_EQ(restored.content, R"({"type":"doc","content":[]})");
  EXPECT_EQ(restored.props, R"({"a":0,"b":2})");  // rewritten compact and sorted
  EXPECT_GT(restored.updated_at, before.updated_at);
  // A baseline of the state before (the object had an entry, so none), then
  // the restore entry; the restored entry stays.
  EXPECT_EQ(store.rows("SELECT source, writer FROM history ORDER BY id"),
            (db::testing::Rows{{"local", "NULL"}, {"restore", "NULL"}}));
}

// `_projectCalendarEvents` is taken from the current props, not from the snapshot. Whatever the
// snapshot lacks stays as it is now.
TEST(HistoryRestore, KeepsTheCurrentHiddenMembersAndWhatTheSnapshotLacks) {
  struct Case {
    std::string name;
    std::string current_props;
    std::string patch;
    std::string title;
    std::string props;
  };
  // Merging needs an object on both sides. If either is something else, the snapshot's text is
  // stored unchanged, which is why `{"y": 2}` keeps its space. A title or props that are not
  // strings count as absent.
  const Case cases[] = {
      {"hidden member kept", R"({"_projectCalendarEvents":[9],"x":1})",
       R"({"props":"{\"y\":2}","title":"T"})", "T", R"({"_projectCalendarEvents":[9],"y":2})"},
      {"hidden member replaces the snapshot's", R"({"_projectCalendarEvents":[9]})",
       R"({"props":"{\"_projectCalendarEvents\":[1],\"y\":2}"})", "Now",
       R"({"_projectCalendarEvents":[9],"y":2})"},
      {"current props not an object", "[]", R"({"props":"{\"y\": 2}"})", "Now", R"({"y": 2})"},
      {"snapshot props not an object", R"({"x":1})", R"({"props":"[1, 2]"})", "Now", "[1, 2]"},
      {"no title, no props", R"({"x":1})", R"({"content":"{}"})", "Now", R"({"x":1})"},
      {"members that are not strings", R"({"x":1})", R"({"title":5,"props":{"y":1}})", "Now",
       R"({"x":1})"},
  };
  for (const auto& c : cases) {
    Store store;
    const std::string id = store.create("project", "Now", std::nullopt, c.current_props);
    const std::string entry = add_entry(store, id, c.patch);
    const Object restored = store.object(
        "restore_version", R"({"objectId":)" + q(id) + R"(,"versionId":)" + entry + "}");
    EXPECT_EQ(restored.title, c.title) << c.name;
    EXPECT_EQ(restored.props, c.props) << c.name;
  }
}

// Content that is not JSON comes back exactly as it was, without being parsed or converted.
TEST(HistoryRestore, AMarkdownSnapshotIsRestored) {
  Store store;
  const std::string id = store.create("note", "Imported", "# Heading\n\nSome *text*.");
  // The first update of an object without history stores its state from before as a `baseline`
  // entry, which here holds the Markdown.
  store.ok("update_object", R"({"id":)" + q(id) + R"(,"content":"{\"type\":\"doc\"}"})");
  const std::string baseline = store.scalar("SELECT id FROM history WHERE source = 'baseline'");
  // The scalar helper gives this text when there is no row; it must not end up in the arguments
  // below as an id.
  ASSERT_NE(baseline, "<no row>");
  const Object restored = store.object(
      "restore_version", R"({"objectId":)" + q(id) + R"(,"versionId":)" + baseline + "}");
  EXPECT_EQ(restored.content, "# Heading\n\nSome *text*.");
}

TEST(HistoryRestore, RefusalsChangeNothing) {
  Store store;
  const std::string id = store.create("note", "Now", R"({"type":"doc"})");
  const Object before = store.read(id);
  // Added and deleted again, to get an id that was once valid.
  const std::string gone = add_entry(store, id, "{}");
  store.exec("DELETE FROM history WHERE id = " + gone);
  struct Case {
    std::string patch;  // empty: the deleted entry
    std::string error;
  };
  // The case with the deleted entry has to come first: SQLite can give the id of a deleted last
  // row to the next insert. The columns point into the broken text: `n` is the second character of
  // `{not json`, and `{"a":` ends after five.
  const Case cases[] = {
      {"", "That version no longer exists."},
      {"{not json", "key must be a string at line 1 column 2"},
      {R"({"props":"{\"a\":","title":"x"})",
       "invalid props JSON: EOF while parsing a value at line 1 column 5"},
  };
  for (const auto& c : cases) {
    const std::string entry = c.patch.empty() ? gone : add_entry(store, id, c.patch);
    EXPECT_EQ(restore(store, id, entry), "error: " + c.error) << c.patch;
  }
  const std::string other = store.create("note", "Other");
  // An entry of another object is treated like one that is gone.
  EXPECT_EQ(restore(store, other, add_entry(store, id, "{}")),
            "error: That version no longer exists.");
  // The third case had a usable title beside its broken props, so this also shows that nothing is
  // applied in part.
  EXPECT_EQ(store.read(id), before);
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history WHERE source = 'restore'"), "0");
}

// Restoring the state the object already has is not skipped: the time moves on and an entry is
// written.
TEST(HistoryRestore, RestoringTheNewestStillAdvancesAndRecords) {
  Store store;
  const std::string id = store.create("note", "N");
  store.exec("UPDATE objects SET trashed_at = 3 WHERE id = '" + id + "'");
  const Object edited = store.object("update_object", R"({"id":)" + q(id) + R"(,"title":"M"})");
  const std::string newest = store.scalar("SELECT max(id) FROM history");
  const Object restored = store.object(
      "restore_version", R"({"objectId":)" + q(id) + R"(,"versionId":)" + newest + "}");
  EXPECT_GT(restored.updated_at, edited.updated_at);
  EXPECT_EQ(restored.trashed_at, 3);  // stays in the Trash
  EXPECT_EQ(store.scalar("SELECT source FROM history ORDER BY id DESC LIMIT 1"), "restore");
}

// The history of an object holds at most 50 entries. The restore writes the 51st, and the one
// pruned for it is the very entry being restored, so its patch must be read before that.
TEST(HistoryRestore, RestoringTheOldestOfAFullListPrunesIt) {
  Store store;
  const std::string id = store.create("note", "N");
  std::string oldest;
  for (int i = 0; i < 50; ++i) {
    const std::string e = add_entry(store, id, R"({"title":"v)" + std::to_string(i) + R"("})");
    if (i == 0) oldest = e;
  }
  const Object restored = store.object(
      "restore_version", R"({"objectId":)" + q(id) + R"(,"versionId":)" + oldest + "}");
  EXPECT_EQ(restored.title, "v0");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history WHERE id = " + oldest), "0");
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history"), "50");
}

// The store function answers not_found both for an unknown id and for a patch that can't be
// parsed, while the command reports the parse error for the latter.
TEST(HistoryRestore, StoreLevelMissingPiecesAreNotFound) {
  Store store;
  const std::string id = store.create("note", "N");
  const std::string broken = add_entry(store, id, "not json");
  store.with_conn([&](sqlite::Connection& conn) {
    auto missing = restore_version(conn, id, 999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "not_found");
    auto unreadable = restore_version(conn, id, std::stoll(broken));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().to_string(), "not_found");
  });
}

}  // namespace
}  // namespace corvane::objects
