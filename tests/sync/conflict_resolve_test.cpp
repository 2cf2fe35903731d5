// Merging a conflicting copy into its original and taking the merge back,
// through dispatch_command.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objects/object_commands_fixture.h"
#include "sync/conflict_resolve.h"

namespace corvane::sync {
namespace {

using objects::commands_testing::q;
using objects::commands_testing::Store;

// Builds the JSON text of a plain document: one paragraph per string, each with a single text run.
// Tests compare stored content with this text byte for byte, so key order and the absence of
// spaces matter. An empty list gives {"type":"doc","content":[]}; commas go in front of each
// paragraph but the first.
std::string doc(const std::vector<std::string>& paragraphs) {
  std::string out = R"({"type":"doc","content":[)";
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"type":"paragraph","content":[{"type":"text","text":)" + q(paragraphs[i]) + "}]}";
  }
  return out + "]}";
}

// The three texts differ from one another, so a content comparison tells an untouched original, an
// untouched copy and a finished merge apart.
const std::string kOriginalDoc = doc({"first line", "shared"});
const std::string kCopyDoc = doc({"first line", "edited elsewhere"});
const std::string kMergedDoc = doc({"first line", "shared", "edited elsewhere"});

// An original and a copy of one type, with plain contents.
struct Merge {
  // Has to stay the first member: the two ids below are initialised in declaration order by calls
  // on it.
  Store store;
  std::string original = store.create("note", "original", kOriginalDoc);
  std::string copy = store.create("note", "copy", kCopyDoc);

  // Column order is copy, original, fields. The values are pasted between single quotes, so a
  // field list containing a quote would break the statement. A test that skips this call works on
  // an unrecorded pair.
  void record(std::string_view fields) {
    store.exec(fmt::format("INSERT INTO sync_conflicts VALUES ('{}', '{}', '{}')", copy, original, fields));
  }
  // The pair's stamps as the interface last saw them.
  std::pair<std::string, std::string> stamps() {
    // Returns the original's stamp first and the copy's second; resolve_with relies on that order
    // when it fills originalStamp and copyStamp.
    const json::Value pair = store.ok("sync_conflict_pair", fmt::format(R"({{"copyId":{},"originalId":{}}})", q(copy), q(original)));
    return {pair.find("originalStamp")->as_string(), pair.find("copyStamp")->as_string()};
  }
  // Takes the original's id and the stamps as arguments so that a test can send outdated stamps or
  // a different original; the copy is always this pair's. The content travels as a JSON string, so
  // a document is quoted once more inside the request.
  std::string resolve_with(std::string_view original_id, const std::pair<std::string, std::string>& s,
                           std::string_view content) {
    return store.call("sync_conflict_resolve",
                      fmt::format(R"({{"request":{{"copyId":{},"originalId":{},"originalStamp":{},"copyStamp":{},"content":{}}}}})",
                                  q(copy), q(original_id), q(s.first), q(s.second), q(content)));
  }
  // Reads the stamps immediately before resolving, which is why it can be called again after an
  // earlier resolution or edit has changed the pair.
  std::string resolve(std::string_view content) { return resolve_with(original, stamps(), content); }
  // The undo token of a resolution that must succeed.
  std::string resolved_token(std::string_view content = kMergedDoc) {
    const std::string answer = resolve(content);
    auto parsed = json::parse(answer);
    // An "error: ..." answer is not JSON and ends up here. ADD_FAILURE records it and lets the
    // helper return an empty token, since a fatal assertion cannot be used in a function that
    // returns a value.
    if (!parsed || !parsed->is_object()) {
      ADD_FAILURE() << answer;
      return "";
    }
    return parsed->find("undoToken")->as_string();
  }
  std::string undo(std::string_view token) { return store.call("sync_conflict_undo", fmt::format(R"({{"token":{}}})", q(token))); }

  std::string content(const std::string& id) { return store.read(id).content; }
  bool trashed(const std::string& id) { return store.read(id).trashed_at.has_value(); }
  std::string undo_rows() { return store.scalar("SELECT count(*) FROM sync_conflict_undo"); }
  std::string history(const std::string& id) {
    // Joins the sources in id order, for example "baseline restore". Over no rows group_concat
    // yields NULL, which coalesce turns into an empty text.
    return store.scalar(fmt::format("SELECT coalesce(group_concat(source, ' '), '') FROM (SELECT source FROM history "
                                    "WHERE object_id = '{}' ORDER BY id)",
                                    id));
  }
};

TEST(ConflictResolve, TrashesTheCopyOnlyWhenContentIsTheOnlyRecordedField) {
  struct Case {
    const char* name;
    const char* fields;  // nullptr: the pair is not recorded
    bool trashed;
  } cases[] = {
      {"content only", R"(["content"])", true},
      {"content and title", R"(["content","title"])", false},
      {"unrecorded pair", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Merge m;
    if (c.fields != nullptr) m.record(c.fields);
    // Read before the resolution, as the later comparison needs the copy's version from before a
    // possible trash.
    const std::int64_t before = m.store.read(m.copy).updated_at;
    const json::Value answer = *json::parse(m.resolve(kMergedDoc));
    ASSERT_TRUE(answer.is_object()) << json::write(answer);
    EXPECT_EQ(answer.find("copyTrashed")->as_bool(), c.trashed);
    EXPECT_EQ(answer.find("original")->find("content")->as_string(), kMergedDoc);
    EXPECT_EQ(answer.find("undoToken")->as_string().size(), 36u);
    EXPECT_EQ(m.content(m.original), kMergedDoc);
    EXPECT_EQ(m.content(m.copy), kCopyDoc);
    EXPECT_EQ(m.trashed(m.copy), c.trashed);
    // A trash moves the copy's version on, so peers take it.
    EXPECT_EQ(m.store.read(m.copy).updated_at > before, c.trashed);
    EXPECT_EQ(m.history(m.original), "baseline restore");
    EXPECT_EQ(m.undo_rows(), "1");
    if (c.fields != nullptr) {
      const std::string list = m.store.call("sync_conflict_list", "{}");
      // With content and title recorded, the copy stays and its pair must still be listed; with
      // content alone, the pair must be gone. The unrecorded pair is left out because it was never
      // in the list.
      EXPECT_EQ(list.find(m.copy) != std::string::npos, !c.trashed) << list;
    }
  }
}

TEST(ConflictResolve, RefusesStaleStampsAnotherOriginalAndContentThatIsNotPlain) {
  Merge m;
  m.record(R"(["content"])");
  // These stamps predate the title change below and after_edit follows it, so the two sets differ
  // only by that edit. The refusal of the first set shows that a changed title is enough to
  // outdate a stamp.
  const auto fresh = m.stamps();
  m.store.exec(fmt::format("UPDATE objects SET title = 'edited' WHERE id = '{}'", m.original));
  const auto after_edit = m.stamps();
  const std::string other = m.store.create("note", "other", kOriginalDoc);
  struct Case {
    const char* name;
    std::string answer;
    const char* expected;
  } cases[] = {
      {"stamps from before an edit", m.resolve_with(m.original, fresh, kMergedDoc), "error: conflict"},
      {"another original", m.resolve_with(other, after_edit, kMergedDoc), "error: conflict"},
      {"markdown", m.resolve_with(m.original, after_edit, "# Title\n\ntext"), "error: unsupported"},
      {"marks", m.resolve_with(m.original, after_edit,
                               R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"b","marks":[{"type":"bold"}]}]}]})"),
       "error: unsupported"},
      {"two runs", m.resolve_with(m.original, after_edit,
                                  R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}]})"),
       "error: unsupported"},
      {"line break", m.resolve_with(m.original, after_edit, doc({"a\nb"})), "error: unsupported"},
  };
  // The requests already ran, in order, while the table was being initialised. They share
  // after_edit, so a refused request that altered the pair could turn a later "unsupported" into
  // "conflict". The checks after the loop cover the effects of all of them together.
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer, c.expected) << c.name;
  }
  EXPECT_EQ(m.content(m.original), kOriginalDoc);
  EXPECT_FALSE(m.trashed(m.copy));
  EXPECT_EQ(m.undo_rows(), "0");
  EXPECT_EQ(m.history(m.original), "");

  // The stored contents must be plain too: the copy's is checked as well.
  m.store.exec(fmt::format("UPDATE objects SET content = '# markdown' WHERE id = '{}'", m.copy));
  // resolve fetches new stamps, so the direct edit of the copy does not count as a conflict and
  // the refusal comes from the copy's markdown.
  EXPECT_EQ(m.resolve(kMergedDoc), "error: unsupported");
  // Nothing of a failed write remains: without the undo table the
  // resolution's content write and trash roll back.
  m.store.exec(fmt::format("UPDATE objects SET content = '{}' WHERE id = '{}'", kCopyDoc, m.copy));
  const auto s = m.stamps();
  m.store.exec("DROP TABLE sync_conflict_undo");
  EXPECT_EQ(m.resolve_with(m.original, s, kMergedDoc), "error: no such table: sync_conflict_undo");
  EXPECT_EQ(m.content(m.original), kOriginalDoc);
  EXPECT_FALSE(m.trashed(m.copy));
  EXPECT_EQ(m.history(m.original), "");
}

TEST(ConflictResolve, EmptyContentAndAnArrayRequestAreAccepted) {
  for (const std::string content : {"", "{}"}) {
    Merge m;
    const auto s = m.stamps();
    // The array form is positional: copyId, originalId, originalStamp, copyStamp, content. Both
    // empty forms must be stored exactly as sent, so "" does not become "{}".
    const std::string answer = m.store.call(
        "sync_conflict_resolve", fmt::format(R"({{"request":[{},{},{},{},{}]}})", q(m.copy), q(m.original),
                                             q(s.first), q(s.second), q(content)));
    EXPECT_TRUE(answer.starts_with(R"({"original":{)")) << answer;
    EXPECT_EQ(m.content(m.original), content);
  }
  Merge m;
  // The ids name no objects, yet the answer is about the arguments: the request is decoded before
  // anything is looked up.
  EXPECT_EQ(m.store.call("sync_conflict_resolve", R"({"request":{"copyId":"a","originalId":"b"}})"),
            "error: invalid args `request` for command `sync_conflict_resolve`: missing field `originalStamp`");
  EXPECT_EQ(m.store.call("sync_conflict_undo", R"({"token":5})"),
            "error: invalid args `token` for command `sync_conflict_undo`: invalid type: integer `5`, expected a string");
}

TEST(PlainDocument, ParagraphsOfUnmarkedTextOnly) {
  // Paragraphs without a content key keep the text short, so the case with one paragraph too many
  // tests the count and not the byte limit.
  const auto paragraphs = [](std::size_t n) {
    std::string out = R"({"type":"doc","content":[)";
    for (std::size_t i = 0; i < n; ++i) out += i == 0 ? R"({"type":"paragraph"})" : R"(,{"type":"paragraph"})";
    return out + "]}";
  };
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"", true},
      {"{}", true},
      {R"({"type":"doc","content":[]})", true},
      {R"({"content":[{"type":"paragraph","content":[]}],"type":"doc"})", true},
      {doc({"one", "two"}), true},
      {paragraphs(kPlainDocumentMaxParagraphs), true},
      {paragraphs(kPlainDocumentMaxParagraphs + 1), false},
      {" {}", false},
      {"[]", false},
      {R"({"type":"doc"})", false},
      {R"({"type":"doc","content":[],"attrs":{}})", false},
      {R"({"type":"page","content":[]})", false},
      {R"({"type":"doc","content":[{"type":"heading","content":[]}]})", false},
      {R"({"type":"doc","content":[{"type":"paragraph","attrs":{}}]})", false},
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text"}]}]})", false},
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":1}]}]})", false},
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"image","text":"x"}]}]})", false},
      {doc({"carriage\rreturn"}), false},
      {"not json", false},
  };
  // Key order is free, but an extra key such as attrs is refused. A paragraph may lack content
  // while the document may not, and "{}" passes only without the leading space.
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_document(c.text), c.plain) << c.text.substr(0, 120);
  }
  // Over the byte limit nothing is parsed: a valid document is refused by length.
  const std::string long_text = doc({std::string(kPlainDocumentMaxBytes, 'x')});
  EXPECT_FALSE(is_plain_document(long_text));
  // The JSON around one paragraph's text takes 85 bytes, so a text of the limit minus 100 gives a
  // document 15 bytes under it, while the one above is 85 bytes over.
  EXPECT_TRUE(is_plain_document(doc({std::string(kPlainDocumentMaxBytes - 100, 'x')})));
}

TEST(ConflictUndo, TheEleventhResolutionPrunesTheOldestToken) {
  // The pair is left unrecorded, so no resolution trashes the copy and the same pair can be
  // resolved repeatedly.
  Merge m;
  std::vector<std::string> tokens;
  for (int i = 0; i < 11; ++i) {
    tokens.push_back(m.resolved_token(doc({"version " + std::to_string(i)})));
    // The count grows from 1 to 10 and stays there: at i = 10 the eleventh row is added and the
    // oldest one goes.
    EXPECT_EQ(m.undo_rows(), std::to_string(std::min(i + 1, 10)));
  }
  EXPECT_EQ(m.undo(tokens[0]), "error: not_found");
  EXPECT_TRUE(m.undo(tokens[1]).starts_with(R"({"original":null,)")) << "an older token keeps the newer state";
  // Undoing tokens[1] restored no content, because the original holds "version 10" by then, but it
  // still used up its row: 10 becomes 9.
  EXPECT_EQ(m.undo_rows(), "9");
}

TEST(ConflictUndo, PutsBackOnlyWhatNothingChangedSince) {
  struct Case {
    const char* name;
    const char* fields;
    const char* after;  // SQL run after the resolution; {o} and {c} stand for the ids
    const char* answer;  // the flags of the undo's answer
    bool content_back;
    bool copy_trashed_after;
  } cases[] = {
      {"right after", R"(["content"])", "", R"("copyRestored":true,"keptNewer":false,"copyMissing":false)", true, false},
      {"right after, copy kept", R"(["content","title"])", "", R"("copyRestored":false,"keptNewer":false,"copyMissing":false)", true, false},
      {"original edited again", R"(["content"])", "UPDATE objects SET title = 'again' WHERE id = '{o}'",
       R"("copyRestored":true,"keptNewer":true,"copyMissing":false)", false, false},
      {"copy deleted for good", R"(["content"])", "DELETE FROM objects WHERE id = '{c}'",
       R"("copyRestored":false,"keptNewer":false,"copyMissing":true)", false, false},
      {"copy's mark changed", R"(["content"])", "UPDATE sync_local_marks SET rev = rev + 1 WHERE object_id = '{c}'",
       R"("copyRestored":false,"keptNewer":true,"copyMissing":false)", false, true},
      {"copy trashed by the user after it was kept", R"(["content","title"])",
       "UPDATE objects SET trashed_at = 7 WHERE id = '{c}'", R"("copyRestored":false,"keptNewer":true,"copyMissing":false)",
       false, true},
  };
  // The cases are not symmetrical. An edit of the original holds back only the original, and the
  // copy still leaves the trash; a deleted, re-marked or newly trashed copy holds back the
  // original as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Merge m;
    m.record(c.fields);
    const std::string token = m.resolved_token();
    if (*c.after != '\0') {
      m.store.exec(fmt::format(fmt::runtime(c.after), fmt::arg("o", m.original), fmt::arg("c", m.copy)));
    }
    const std::string answer = m.undo(token);
    // Must be read after the undo, since the answer carries the original as restored.
    const std::string original_part =
        c.content_back ? R"({"original":)" + objects::serialize_object(m.store.read(m.original)) + ","
                       : std::string(R"({"original":null,)");
    EXPECT_EQ(answer, original_part + c.answer + "}");
    EXPECT_EQ(m.content(m.original), c.content_back ? kOriginalDoc : kMergedDoc);
    if (c.content_back) {
      // An undo appends another restore entry and leaves the earlier history in place.
      EXPECT_EQ(m.history(m.original), "baseline restore restore");
    }
    // A copy deleted for good has no row whose trash state could be read.
    if (std::string(c.name) != "copy deleted for good") {
      EXPECT_EQ(m.trashed(m.copy), c.copy_trashed_after);
    }
    EXPECT_EQ(m.undo_rows(), "0");
    // A token works once, even when its undo kept the newer state.
    EXPECT_EQ(m.undo(token), "error: not_found");
  }
}

TEST(ConflictUndo, AnUntrashMovesTheCopysVersionAndBringsThePairBack) {
  Merge m;
  m.record(R"(["content"])");
  const std::string token = m.resolved_token();
  const std::int64_t trashed_version = m.store.read(m.copy).updated_at;
  EXPECT_EQ(m.store.call("sync_conflict_list", "{}"), "[]");
  ASSERT_TRUE(m.undo(token).starts_with(R"({"original":{)"));
  const objects::Object copy = m.store.read(m.copy);
  EXPECT_FALSE(copy.trashed_at);
  // Strictly greater than the version the trash gave it: going back to the version from before the
  // resolution would fail here.
  EXPECT_GT(copy.updated_at, trashed_version);
  EXPECT_NE(m.store.call("sync_conflict_list", "{}").find(m.copy), std::string::npos);
}

}  // namespace
}  // namespace corvane::sync
