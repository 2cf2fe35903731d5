// The media file-name rule, finding names in text, and the reference test and
// removal that a permanent delete runs.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "db/schema_fixture.h"
#include "files/media_files.h"

namespace corvane::files {
namespace {

using db::testing::exec;
using db::testing::TempDir;
using Names = std::vector<std::string>;

// Checks the rules that decide which media files a permanent delete may remove. Names are found in
// an object's text, those still mentioned elsewhere are sorted out by a database query, and the
// rest are deleted from the media folder. The tests build their names from one fixed stem, so two
// names usually differ in the extension alone. The steps are deliberately not equally strict: the
// finder accepts an upper-case stem that the name rule refuses, and the removal takes any plain
// file name.
constexpr const char* kStem = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
std::string named(std::string_view ext) { return std::string(kStem) + "." + std::string(ext); }

TEST(MediaFilesNameTest, FollowsTheFileNameRule) {
  // The stem must be exactly 36 characters of lower-case hex and hyphens, followed by one known
  // extension. The "../" case replaces three characters instead of adding them, so its length is
  // still right and only its characters can fail it.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {named("png"), true},
      {named("jpeg"), true},
      {named("webp"), true},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff.svg", true},  // no version digit test
      {"0A1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.png", false},  // upper-case hex
      {named("PNG"), false},
      {named("tiff"), false},
      {named("png.png"), false},
      {std::string(kStem).substr(1) + ".png", false},  // 35 characters
      {std::string(kStem) + "0.png", false},           // 37 characters
      {"0a1b2c3d_4e5f-4a6b-8c7d-9e0f1a2b3c4d.png", false},
      {"../" + named("png").substr(3), false},
      {std::string(kStem), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_media_file_name(c.name), c.valid) << c.name;
  }
}

TEST(MediaFilesNameTest, FindsNamesGroupedByExtensionEachOnce) {
  const std::string upper_stem = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
  const std::string other = "11111111-2222-3333-4444-555555555555";
  // In the grouping case the text mentions the .gif first, yet it is expected last: both .png
  // names come before it, in the order they appear. A name needs no boundary on its left, but a
  // digit straight after the extension spoils the match.
  const struct {
    const char* name;
    std::string text;
    Names found;
  } cases[] = {
      {"repeated, once followed by a letter",
       fmt::format("media/{0} x{0} media/{0}s {0}", named("png")), {named("png")}},
      {"grouped by extension, then by first occurrence",
       fmt::format("{}.gif {}.png {}.png", other, kStem, other),
       {named("png"), other + ".png", other + ".gif"}},
      {"upper-case stem found", upper_stem + ".png", {upper_stem + ".png"}},
      {"upper-case extension not found", std::string(kStem) + ".PNG", {}},
      {"jpeg is not jpg", named("jpeg"), {named("jpeg")}},
      {"a digit after the extension", named("png") + "2", {}},
      {"anything may come before the stem", "é" + named("bmp"), {named("bmp")}},
      {"too short before the dot", std::string(kStem).substr(2) + ".png", {}},
      {"a non-hex character in the stem", "g" + std::string(kStem).substr(1) + ".png", {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_media_file_names(c.text), c.found) << c.name;
  }
}

// A version-38 workspace.
class MediaFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = db::testing::open_at_version(38); }
  std::unique_ptr<sqlite::Connection> conn_;
};

TEST_F(MediaFilesTest, ObjectMediaFilesListsContentNamesThenNewPropsNames) {
  const std::string a = named("png"), b = named("gif"), c = named("svg");
  // The arguments fill the placeholders in order: content mentions gif then png, props mention svg
  // then png.
  exec(*conn_, fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, "
                           "updated_at) VALUES ('o', 'note', '', 'media/{} media/{}', "
                           "'{{\"x\":\"media/{}\",\"y\":\"media/{}\"}}', 1, 1)",
                           b, a, c, a));
  // Content gives png before gif because of the grouping by extension; props then add svg, and
  // their png is dropped as already listed.
  EXPECT_EQ(object_media_files(*conn_, "o"), (Names{a, b, c}));
  // An unknown object gives an empty list, not an error.
  EXPECT_EQ(object_media_files(*conn_, "nobody"), Names{});
}

TEST_F(MediaFilesTest, AFileIsReferencedByAnyObjectStateOrHistory) {
  // The first name is mentioned nowhere; the other four are each mentioned in one place, so
  // exactly one name should be left.
  const Names names = {named("png"), named("jpg"), named("gif"), named("svg"), named("bmp")};
  // One object is trashed and the other archived, one mentions its file in content and the other
  // in props. Neither state releases the file.
  exec(*conn_, fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, "
                           "updated_at, trashed_at, archived_at) VALUES "
                           "('t', 'note', '', 'media/{}', '{{}}', 1, 1, 5, NULL), "
                           "('a', 'note', '', '{{}}', '{{\"i\":\"{}\"}}', 1, 1, NULL, 5)",
                           names[1], names[2]));
  // No object called gone exists, so a history patch keeps a file in use even without its object.
  exec(*conn_, fmt::format("INSERT INTO history (object_id, ts, patch) VALUES ('gone', 1, '{}')",
                           names[3]));
  // An upper-case mention still counts: LIKE folds ASCII letters.
  std::string upper = names[4];
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  exec(*conn_, "INSERT INTO history (object_id, ts, patch) VALUES ('gone', 2, '" + upper + "')");

  // The answer holds the names that nothing mentions, so an empty list would mean that all of them
  // are in use.
  EXPECT_EQ(media_file_is_referenced(*conn_, names), Names{names[0]});
  // Unmentioned names come back in the order given, not sorted.
  EXPECT_EQ(media_file_is_referenced(*conn_, {"zz.png", "aa.png"}),
            (Names{"zz.png", "aa.png"}));
  // With the table gone the query fails. That must be reported as a failure and not as a list,
  // since a caller could otherwise take files still in use for unused ones.
  exec(*conn_, "DROP TABLE history");
  EXPECT_FALSE(media_file_is_referenced(*conn_, {names[0]}));
}

TEST(MediaFilesDeleteTest, RemovesFilesDirectlyInTheFolderAndSumsTheirSizes) {
  TempDir home;
  auto handle = corvane::testing::make_handle(home.path().string());
  const auto media = home.path() / "com.corvane.app" / "media";
  std::filesystem::create_directories(media / "sub");
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // sizes are summed.
  std::ofstream(media / named("png")) << "12345";
  // This name breaks the media name rule but is removed all the same: being a file directly in the
  // folder is enough.
  std::ofstream(media / "notes.txt") << "123";
  std::ofstream(home.path() / "com.corvane.app" / "outside.png") << "1";
  std::ofstream(media / "sub" / "inner.png") << "1";

  // Five bytes and three bytes make eight. The missing .gif, the directories and the names with a
  // slash add nothing; following either path would have added one byte.
  EXPECT_EQ(delete_media_files(*handle, {named("png"), "notes.txt", named("gif"), "sub",
                                         "../outside.png", "sub/inner.png", "", ".", ".."}),
            8u);
  EXPECT_FALSE(std::filesystem::exists(media / named("png")));
  EXPECT_FALSE(std::filesystem::exists(media / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "com.corvane.app" / "outside.png"));
  EXPECT_TRUE(std::filesystem::exists(media / "sub" / "inner.png"));
  EXPECT_TRUE(std::filesystem::is_directory(media));
}

TEST(MediaFilesDeleteTest, WithoutAFolderNothingIsCreatedOrRemoved) {
  TempDir home;
  auto handle = corvane::testing::make_handle(home.path().string());
  EXPECT_EQ(delete_media_files(*handle, {named("png")}), 0u);
  // Deleting must not create the application folder as a side effect of looking for it.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "com.corvane.app"));

  auto nowhere = corvane::testing::make_handle("");
  EXPECT_EQ(delete_media_files(*nowhere, {named("png")}), 0u);
}

}  // namespace
}  // namespace corvane::files
