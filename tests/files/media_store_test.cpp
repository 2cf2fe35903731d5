// The media folder's writer: resolving names, the folder cap, the ownership
// records and the content check by extension.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "files/media_files.h"
#include "files/media_fixture.h"

namespace corvane::files {
namespace {

using testing::kPngBytes;
using testing::MediaWorkspace;

// A name of the accepted shape: a UUID followed by an image extension.
constexpr const char* kName = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.png";

class MediaStoreTest : public MediaWorkspace {
 protected:
  // Gives the stored path, "media/" plus the file name, or the error behind an "error: " prefix,
  // so tests can compare a single string. Callers cut the first six characters to get the bare
  // name.
  std::string store(const std::string& plugin, const std::string& bytes, const std::string& ext = "png") {
    auto r = store_media_file(*handle, *state, plugin, bytes, ext);
    return r ? *r : "error: " + r.error();
  }
};

TEST_F(MediaStoreTest, ResolvesNamesWithoutFollowingLinks) {
  // A well-formed name whose file does not exist is not an error; the caller gets the path where
  // it would be.
  auto missing = resolve_media_file(*handle, kName);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, media() / kName);

  const std::string linked = "11111111-2222-3333-4444-555555555555.gif";
  write(dir.path() / "elsewhere.gif", "GIF89a");
  // The link points to an existing file with GIF content, so the refusal is due to the link
  // itself.
  std::filesystem::create_symlink(dir.path() / "elsewhere.gif", media() / linked);
  EXPECT_EQ(resolve_media_file(*handle, linked).error(), "media entry is a symbolic link");

  // The folder is removed first so that the last check can tell whether a refused name brought it
  // back.
  std::filesystem::remove_all(media());
  // The second name swaps the first three characters for "../" and so keeps the length of a valid
  // one. The third is the form that storing returns, which is refused because a bare file name is
  // expected.
  for (const std::string& bad : std::vector<std::string>{"../x", "../" + std::string(kName).substr(3), std::string("media/") + kName}) {
    EXPECT_EQ(resolve_media_file(*handle, bad).error(), "not a media filename: " + bad);
  }
  EXPECT_FALSE(std::filesystem::exists(media())) << "a refused name creates nothing";
}

TEST_F(MediaStoreTest, FolderCapAllowsExactly4GiBAndCountsOnlyPlainFiles) {
  // Neither a file in a subfolder nor the target of a link counts towards the size, although each
  // alone would fill the cap. Only the filler does, leaving room for 12 bytes.
  std::filesystem::create_directories(media() / "sub");
  sparse(media() / "sub" / "big", kMediaFolderCap);
  sparse(dir.path() / "huge", kMediaFolderCap);
  std::filesystem::create_symlink(dir.path() / "huge", media() / "link");
  sparse(media() / "filler", kMediaFolderCap - 12);
  EXPECT_EQ(media_folder_size(media()), kMediaFolderCap - 12);

  const std::string reached = store("cap.test", kPngBytes);  // 12 bytes
  ASSERT_TRUE(reached.starts_with("media/")) << reached;
  EXPECT_EQ(media_folder_size(media()), kMediaFolderCap);

  const auto before = media_names();
  // The folder is now exactly full, so a single further byte is refused.
  EXPECT_EQ(store("cap.test", "x"), "error: the media folder is at its size limit");
  EXPECT_EQ(media_names(), before) << "nothing is written past the cap";
  EXPECT_EQ(media_folder_size(dir.path() / "absent"), 0u);
}

TEST_F(MediaStoreTest, OwnershipRecordsStaySortedAndRestartWhenCorrupt) {
  const std::string first = store("a.plugin", kPngBytes);
  ASSERT_TRUE(first.starts_with("media/")) << first;
  const std::string first_name = first.substr(6);
  EXPECT_EQ(owner_record("a.plugin"), "[\"" + first_name + "\"]");
  EXPECT_EQ(read(media() / first_name), kPngBytes);
  // Other users must not be able to write to a stored file.
  EXPECT_EQ(std::filesystem::status(media() / first_name).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);

  const std::string second_name = store("a.plugin", "GIF89a", "gif").substr(6);
  // The test cannot know which generated name sorts first, so it sorts both before building the
  // expected record.
  std::vector<std::string> both = {first_name, second_name};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(owner_record("a.plugin"), "[\"" + both[0] + "\",\"" + both[1] + "\"]");

  // The value is valid JSON but not a list. The next store replaces it with a list holding just
  // the new name, so the two earlier files lose their owner entry.
  exec("UPDATE sync_state SET value = '{\"not\":\"a list\"}' WHERE key = 'plugin_media_owner:a.plugin'");
  const std::string third_name = store("a.plugin", kPngBytes).substr(6);
  EXPECT_EQ(owner_record("a.plugin"), "[\"" + third_name + "\"]");
  EXPECT_EQ(owner_record("b.plugin"), "NULL");

  // The workspace's own copies are stored unowned.
  const auto records = scalar("SELECT count(*) FROM sync_state");
  EXPECT_TRUE(store("", kPngBytes).starts_with("media/"));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_state"), records);
}

// Extensions are case-sensitive. The error carries the full generated name, and the empty folder
// shows the name is checked before the file is written.
TEST_F(MediaStoreTest, RefusesAnExtensionOutsideTheSevenAndWritesNothing) {
  const std::string answer = store("a.plugin", kPngBytes, "PNG");
  EXPECT_TRUE(answer.starts_with("error: not a media filename: ")) << answer;
  EXPECT_TRUE(answer.ends_with(".PNG")) << answer;
  EXPECT_TRUE(media_names().empty());
}

// The file is written before its owner is recorded, and a failed record does not undo the write:
// the caller gets an error while the file remains.
TEST_F(MediaStoreTest, AFileWhoseOwnerCannotBeRecordedStays) {
  exec("DROP TABLE sync_state");
  EXPECT_EQ(store("a.plugin", kPngBytes), "error: no such table: sync_state");
  EXPECT_EQ(media_names().size(), 1u);
}

TEST(MediaWriteTest, NeverOverwritesAndLeavesNoPartialFile) {
  db::testing::TempDir dir;
  const auto path = dir.path() / "a.png";
  ASSERT_TRUE(write_new_media_file(path, "first"));
  EXPECT_EQ(write_new_media_file(path, "second").error(), "File exists (os error 17)");

  // The link's target does not exist, so an open that followed links would create it outside the
  // intended name.
  std::filesystem::create_symlink(dir.path() / "target", dir.path() / "link.png");
  EXPECT_FALSE(write_new_media_file(dir.path() / "link.png", "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "target"));

  // /dev/full takes the file's creation nowhere; a full file system is
  // produced with a size limit on this process instead.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard limit
  // again. SIGXFSZ has to be ignored because its default action ends the process; ignored, the
  // write fails with error 27.
  struct rlimit small = old_limit;
  // The text is 20 bytes long, so the file can be created and take its first four bytes before
  // writing fails, which leaves something to clean up.
  small.rlim_cur = 4;
  ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto partial = write_new_media_file(dir.path() / "partial.png", "more than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, SIG_DFL);
  // Checked only after the limit and signal are restored, because a failing ASSERT returns at once
  // and would leave both in place for later tests.
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error(), "File too large (os error 27)");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "partial.png"));
}

TEST(MediaContentTest, ImageSignaturesByExtension) {
  const std::string webp12 = std::string("RIFF\0\0\0\0WEBP", 12);
  // The extension is compared case-sensitively, so a.JPG fails with valid JPEG bytes. BMP is
  // accepted here although the URL import does not recognise it.
  const struct {
    std::string name;
    std::string bytes;
    bool match;
  } cases[] = {
      {"a.png", kPngBytes.substr(0, 8), true},
      {"a.png", kPngBytes.substr(0, 7), false},
      {"a.jpg", "\xff\xd8\xff", true},
      {"a.jpeg", "\xff\xd8\xff\xe0", true},
      {"a.JPG", "\xff\xd8\xff", false},
      {"a.gif", "GIF87a", true},
      {"a.gif", "GIF88a", false},
      {"a.bmp", "BM", true},
      {"a.webp", webp12, false},
      {"a.webp", webp12 + "X", true},
      {"a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", false},
      {"png", kPngBytes, true},  // no dot: the whole name is the extension
      {"a.png", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_bytes_match_extension(c.name, c.bytes), c.match) << c.name << " " << c.bytes.size();
  }
}

TEST(MediaContentTest, OwnedListParsesOnlyAnArrayOfStrings) {
  EXPECT_EQ(parse_owned_media_list(" [\"a\",\"b\"] \n"), (std::vector<std::string>{"a", "b"}));
  // An empty array is a valid, empty list, distinct from the failure that empty text gives.
  EXPECT_EQ(parse_owned_media_list("[]"), std::vector<std::string>{});
  for (const char* bad : {"", "[1]", "{}", "[\"a\"] x", "\"a\"", "[\"a\""}) {
    EXPECT_FALSE(parse_owned_media_list(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvane::files
