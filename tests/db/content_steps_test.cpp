// Steps 27 and 28, which rewrote stored content: media references made
// relative, and documents stored as markdown.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "db/schema_fixture.h"

namespace corvane::db {
namespace {

using testing::exec;
using testing::open_at_version;
using testing::query;
using testing::Rows;

// UUIDs count in lower case, as written here; a case below spells the first one in capitals and is
// left alone. The second marks which of two references was rewritten.
const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kUuid2 = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

TEST(SchemaMediaReferences, RewritesAbsoluteAndAssetReferencesOnly) {
  const std::string u = kUuid;
  struct Case {
    std::string input;
    // Empty means that nothing was rewritten; the function does not hand back an unchanged copy.
    std::optional<std::string> output;
  };
  // A reference is recognised by a lower-case UUID followed by a known lower-case extension. What
  // precedes the UUID in its token, back to the nearest quote, bracket or space (U+3000 included),
  // is replaced by "media/". In the row with C3 A9 a two-byte character replaces one digit, so 36
  // bytes before the extension fall inside that character.
  const std::vector<Case> cases = {
      // Asset-protocol addresses, percent-encoded paths, whatever folder.
      {R"({"src":"https://asset.localhost/C%3A%5CUsers%5Cada%5Cmedia%5C)" + u + R"(.png"})",
       R"({"src":"media/)" + u + R"(.png"})"},
      {"(http://asset.localhost/%2Fhome%2Fada%2Fmedia%2F" + u + ".jpeg)",
       "(media/" + u + ".jpeg)"},
      {"'asset://localhost/C:/x/media/" + u + ".gif'", "'media/" + u + ".gif'"},
      {"HTTPS://Asset.Localhost/C%3A%5Cother%5C" + u + ".webp", "media/" + u + ".webp"},
      // Absolute paths through the media folder.
      {R"("C:\\Users\\ada\\AppData\\Roaming\\com.corvane.app\\media\\)" + u + R"(.png")",
       R"("media/)" + u + R"(.png")"},
      {"![x](/home/ada/.local/share/com.corvane.app/media/" + u + ".svg)",
       "![x](media/" + u + ".svg)"},
      {R"(\\server\share\media\)" + u + ".bmp", "media/" + u + ".bmp"},
      {"see\u3000/x/media/" + u + ".bmp,", "see\u3000media/" + u + ".bmp,"},
      {"[/a/media/" + u + ".png] <asset://x/" + kUuid2 + ".jpg>",
       "[media/" + u + ".png] <media/" + kUuid2 + ".jpg>"},
      // Two references in one token: only the first is rewritten.
      {"/a/media/" + u + ".png/b/media/" + kUuid2 + ".png",
       "media/" + u + ".png/b/media/" + kUuid2 + ".png"},
      // Left alone.
      {"file:///C:/media/" + u + ".png", std::nullopt},
      {R"(media\)" + u + ".png", std::nullopt},
      {u + ".png", std::nullopt},
      {"media/" + u + ".png", std::nullopt},
      {"MEDIA/" + u + ".png", std::nullopt},
      {"/home/ada/pictures/" + u + ".png", std::nullopt},
      {"/media/0F8FAD5B-D9CB-469F-A165-70867728950E.png", std::nullopt},
      {"/media/" + u + ".PNG", std::nullopt},
      {"/media/" + u + ".pngx", std::nullopt},
      {"/media/photo.png", std::nullopt},
      {"/media/\xC3\xA9" + u.substr(1) + ".png", std::nullopt},
      {".png", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_media_references(c.input), c.output) << c.input;
  }
}

TEST(SchemaStep27, RewritesContentAndPropsWithoutTouchingUpdatedAt) {
  // Stops at 26 so that the rows exist before step 27 runs over them.
  auto conn = open_at_version(26);
  auto& db = *conn;
  const std::string ref = "/home/ada/media/" + kUuid + ".png";
  // The parameters are used by number: ?1 goes into the content of two rows and ?2 into the props
  // of one, so one row changes in both columns and one in a single column.
  ASSERT_TRUE(db.execute(
      "INSERT INTO objects (id, type, content, props, updated_at) VALUES "
      "('both', 'note', ?1, ?2, 10), ('content', 'note', ?1, '{\"a\":1}', 20), "
      "('none', 'note', 'plain', '{}', 30)",
      {"![](" + ref + ")", R"({"cover":")" + ref + R"("})"}));
  // Clears what the inserts may have recorded, leaving the events of the step itself.
  exec(db, "DELETE FROM integration_events");
  ASSERT_TRUE(run_migrations_to(db, 27));
  const std::string rel = "media/" + kUuid + ".png";
  EXPECT_EQ(query(db, "SELECT id, content, props, updated_at FROM objects ORDER BY id"),
            (Rows{{"both", "![](" + rel + ")", R"({"cover":")" + rel + R"("})", "10"},
                  {"content", "![](" + rel + ")", R"({"a":1})", "20"},
                  {"none", "plain", "{}", "30"}}));
  // One event for each changed row, even where two columns changed, dated with the row's untouched
  // updated_at; the plain row has none.
  EXPECT_EQ(query(db, "SELECT event, object_id, occurred_at FROM integration_events ORDER BY id"),
            (Rows{{"object.updated", "both", "10"}, {"object.updated", "content", "20"}}));
}

TEST(SchemaStep28, StoresDocumentsAsMarkdownAndLeavesTheRest) {
  struct Case {
    std::string content;
    std::string expected;
  };
  // Conversion needs an object whose type is exactly "doc" and which has a content array; other
  // JSON and plain markdown stay byte for byte. Paragraphs are joined by a newline. In the third
  // row they give "  a", an empty line and U+2003: the white space at the end goes, the indent at
  // the start stays.
  const std::vector<Case> cases = {
      {R"({"type":"doc","content":[{"type":"paragraph"}]})", ""},
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},)"
       R"({"type":"paragraph","content":[{"type":"text","text":"b"}]}]})",
       "a\nb"},
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"  a"}]},)"
       R"({"type":"paragraph"},{"type":"paragraph","content":[{"type":"text","text":"\u2003"}]}]})",
       "  a"},
      {R"({"type":"doc","content":[]})", ""},
      {"{}", "{}"},
      {"[1,2]", "[1,2]"},
      {R"({"type":"Doc","content":[]})", R"({"type":"Doc","content":[]})"},
      {R"({"type":"doc"})", R"({"type":"doc"})"},
      {"# Title\n\n- item", "# Title\n\n- item"},
  };
  auto conn = open_at_version(27);
  auto& db = *conn;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index serves as id and, added to 100, as updated_at, so sorting by that column brings
    // the rows back in case order.
    ASSERT_TRUE(db.execute("INSERT INTO objects (id, type, title, content, props, updated_at) "
                           "VALUES (?1, 'note', 't', ?2, '{\"p\":1}', ?3)",
                           {std::to_string(i), cases[i].content, std::int64_t(100 + i)}));
  }
  exec(db, "DELETE FROM integration_events");
  ASSERT_TRUE(run_migrations_to(db, 28));
  const Rows rows =
      query(db, "SELECT content, title, props, updated_at FROM objects ORDER BY updated_at");
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Title, props and time are compared along with the content, since the step may rewrite the
    // content alone.
    EXPECT_EQ(rows[i], (std::vector<std::string>{cases[i].expected, "t", R"({"p":1})",
                                                 std::to_string(100 + i)}))
        << cases[i].content;
  }
  // Only the four documents were written.
  EXPECT_EQ(query(db, "SELECT group_concat(object_id) FROM integration_events"),
            (Rows{{"0,1,2,3"}}));
}

}  // namespace
}  // namespace corvane::db
