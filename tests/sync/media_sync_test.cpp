// Carrying media files between devices: which names are missing, reading one
// behind the sharing switch, and storing one without ever leaving a partial
// file under a media name or a temporary file behind.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/os_error.h"
#include "files/media_files.h"
#include "files/media_fixture.h"
#include "sync/media_sync.h"

namespace corvane::sync {
namespace {

using files::testing::kPngBytes;
using files::testing::MediaWorkspace;

// Written in lower case: the missing-names test shows that the same letters in upper case are not
// taken as a media name.
constexpr const char* kName = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.png";
constexpr const char* kOther = "11111111-2222-4333-8444-555555555555.jpg";
// Eight bytes, opening with the JPEG signature FF D8 FF. The write test counts on that length when
// it pads this text with (1 << 20) - 8 bytes to reach exactly 1 MiB.
const std::string kJpegBytes = std::string("\xff\xd8\xff\xe0", 4) + "jfif";

// A PNG of exactly `size` bytes.
std::string png_of_size(std::size_t size) {
  // The first eight bytes are the PNG signature and the rest is filler, so `size` has to be at
  // least 8 for the result to still pass as a PNG. A smaller size would cut the signature itself.
  std::string bytes = kPngBytes.substr(0, 8);
  bytes.resize(size, 'p');
  return bytes;
}

// Offers two ways into the same write: write_call goes through the command and its JSON arguments,
// while write_with calls sync_media_write directly so that a test can hand in its own file system.
class MediaSyncTest : public MediaWorkspace {
 protected:
  std::string write_call(const std::string& name, const std::string& bytes) {
    return call("sync_media_write",
                fmt::format(R"({{"filename":{},"dataBase64":{}}})", json::quote(name), json::quote(common::base64_encode(bytes))));
  }
  // Puts the result into the text form the command answers with, "null" or "error: ...", so
  // expectations read alike for both ways in.
  std::string write_with(MediaWriteFs& fs, const std::string& name, const std::string& bytes) {
    auto written = sync_media_write(*handle, name, common::base64_encode(bytes), fs);
    return written ? "null" : "error: " + written.error();
  }
  // Names come in whatever order the directory gives them. A .tmp folder that does not exist sets
  // `ec` and yields an empty list instead of an exception, so an empty result covers both no
  // folder and no files.
  std::vector<std::string> temp_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(media() / ".tmp", ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(MediaSyncTest, MissingListsValidNamesWithoutARegularFile) {
  write(media() / kName, kPngBytes);
  const std::string dir_name = "22222222-2222-4333-8444-555555555555.gif";
  // A directory under a valid media name holds no image, so the name still has to be reported as
  // missing.
  std::filesystem::create_directories(media() / dir_name);
  const std::string upper = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.png";
  // Of the seven names asked for, kName is present, and the "media/" path, the upper-case name and
  // "x.png" are dropped without an error. What stays keeps the order of the request, and kOther,
  // asked for twice, is answered twice.
  EXPECT_EQ(call("sync_media_missing",
                 fmt::format(R"({{"filenames":["{0}","{1}","media/{1}","{2}","{3}","x.png","{1}"]}})", kName, kOther,
                             upper, dir_name)),
            fmt::format(R"(["{0}","{1}","{0}"])", kOther, dir_name));
  EXPECT_EQ(call("sync_media_missing", R"({"filenames":"x"})"),
            "error: invalid args `filenames` for command `sync_media_missing`: invalid type: string \"x\", expected a sequence");
}

TEST_F(MediaSyncTest, ReadingAsksTheSwitchBeforeTheName) {
  write(media() / kName, kPngBytes);
  // The link points at a readable PNG, so the later refusal can come from nothing but the entry
  // being a link.
  std::filesystem::create_symlink(media() / kName, media() / kOther);
  const auto read = [&](const std::string& name) {
    return call("sync_media_read", fmt::format(R"({{"filename":{}}})", json::quote(name)));
  };
  const std::string off = "error: Reading pasted images is switched off in Settings.";
  // No row is stored yet, and that counts as switched off. The name is invalid on purpose: hearing
  // about the switch and not about the name proves which check runs first.
  EXPECT_EQ(read("not a name"), off);
  exec("INSERT INTO sync_state VALUES ('media_sharing_allowed', 'false')");
  EXPECT_EQ(read("not a name"), off);
  exec("UPDATE sync_state SET value = 'true' WHERE key = 'media_sharing_allowed'");
  EXPECT_EQ(read(kName), json::quote(common::base64_encode(kPngBytes)));
  EXPECT_EQ(read("not a name"), "error: not a media filename: not a name");
  EXPECT_EQ(read(kOther), "error: media entry is a symbolic link");
  // A valid name with nothing behind it passes the name check and gets the text of the operating
  // system's error.
  EXPECT_EQ(read("33333333-2222-4333-8444-555555555555.png"), "error: No such file or directory (os error 2)");
  // No size limit applies to reading.
  const std::string big = png_of_size(files::kMaxImageBytes + 1);
  // One byte more than a write would accept, yet it is read back whole.
  write(media() / "44444444-2222-4333-8444-555555555555.png", big);
  EXPECT_EQ(read("44444444-2222-4333-8444-555555555555.png"), json::quote(common::base64_encode(big)));
  // Switched off again, the next read is refused at once.
  exec("UPDATE sync_state SET value = 'false' WHERE key = 'media_sharing_allowed'");
  EXPECT_EQ(read(kName), off);
}

TEST_F(MediaSyncTest, WriteAnswersInTheOrderOfItsChecks) {
  // This name exists while the 7777... one does not, and both get the same svg refusal. So the svg
  // rule is applied before the check for an existing file, which would have answered "null".
  write(media() / "55555555-2222-4333-8444-555555555555.svg", "<svg/>");
  write(media() / kName, kPngBytes);
  const auto raw = [&](const std::string& name, const std::string& data) {
    return call("sync_media_write", fmt::format(R"({{"filename":{},"dataBase64":{}}})", json::quote(name), json::quote(data)));
  };
  const std::string png_base64 = common::base64_encode(kPngBytes);
  const std::string fresh = "66666666-2222-4333-8444-555555555555.png";
  // A bad symbol far into a text that every other check would pass or
  // refuse: the decoder's error answers first, as for a text decoded whole.
  const auto spoiled = [](std::string text) {
    // Eight from the end is the start of the second-last group of four symbols, clear of any '='
    // padding. '*' has the code 42 that the decoder's error quotes.
    text[text.size() - 8] = '*';
    return text;
  };
  const std::string big_png = common::base64_encode(png_of_size(1 << 20));
  // 1 MiB encodes to 1398104 symbols, which puts the bad one at offset 1398096. The padded JPEG
  // below is also 1 MiB long, so both cases share this answer.
  const std::string late = "error: Invalid symbol 42, offset " + std::to_string(big_png.size() - 8) + ".";
  // kName exists, so text that is not base64 still gets "null": nothing is decoded for a stored
  // name. In "iVBORw1=" the symbol '1' stands for 53, binary 110101, and its two lowest bits
  // belong to no byte; being non-zero, they make it an invalid last symbol. The spoiled cases show
  // a bad symbol outranking both wrong contents and excess size.
  const struct {
    std::string name;
    std::string data;
    std::string answer;
  } cases[] = {
      {"55555555-2222-4333-8444-555555555555.svg", png_base64, "error: svg is not accepted from another machine"},
      {"77777777-2222-4333-8444-555555555555.svg", png_base64, "error: svg is not accepted from another machine"},
      {"77777777-2222-4333-8444-555555555555.SVG", png_base64,
       "error: not a media filename: 77777777-2222-4333-8444-555555555555.SVG"},
      {kName, "not base64 at all", "null"},
      {fresh, png_base64.substr(0, png_base64.size() - 2), "error: Invalid padding"},
      {fresh, "iVBO*w0K", "error: Invalid symbol 42, offset 4."},
      {fresh, "iVBORw1=", "error: Invalid last symbol 49, offset 6."},
      {fresh, common::base64_encode(kJpegBytes), "error: contents are not a " + fresh},
      {fresh, common::base64_encode(png_of_size(files::kMaxImageBytes + 1)), "error: image too large (max 20 MB)"},
      {fresh, spoiled(big_png), late},
      {fresh, spoiled(common::base64_encode(std::string(kJpegBytes) + std::string((1 << 20) - 8, 'j'))), late},
      {fresh, spoiled(common::base64_encode(png_of_size(files::kMaxImageBytes + 1))),
       "error: Invalid symbol 42, offset " +
           std::to_string(common::base64_encode(png_of_size(files::kMaxImageBytes + 1)).size() - 8) + "."},
  };
  for (const auto& c : cases) {
    // Some of these texts run to many megabytes, so a failure prints just their first 40
    // characters.
    EXPECT_EQ(raw(c.name, c.data), c.answer) << c.name << " " << c.data.substr(0, 40);
  }
  EXPECT_EQ(read(media() / kName), kPngBytes) << "an existing name is never written again";
  // Each refusal above left this name free, which the successful write below relies on.
  EXPECT_FALSE(std::filesystem::exists(media() / fresh));
  EXPECT_TRUE(temp_names().empty());

  // The limit is inclusive: exactly kMaxImageBytes is stored, while one byte more was refused
  // above.
  const std::string largest = png_of_size(files::kMaxImageBytes);
  EXPECT_EQ(write_call(fresh, largest), "null");
  EXPECT_EQ(read(media() / fresh), largest);
  EXPECT_EQ(write_call(kOther, kJpegBytes), "null");
  EXPECT_EQ(read(media() / kOther), kJpegBytes);
  // A successful write leaves the .tmp folder itself in place, with nothing in it.
  EXPECT_TRUE(std::filesystem::is_directory(media() / ".tmp"));
  EXPECT_TRUE(temp_names().empty());
}

// The real file system with one step changed.
class FaultyFs : public SystemMediaWriteFs {
 public:
  // When set, reported as the folder's size in place of a measurement, so the cap can be tested
  // without filling a disk.
  std::optional<std::uint64_t> size;
  // Append reports success although half the bytes are lost, so the caller has to notice the
  // shortfall itself.
  bool short_write = false;
  // Takes precedence over short_write if both are set.
  bool failing_write = false;
  bool failing_rename = false;
  // Counts calls to create, failed ones included, and not calls to append.
  int writes = 0;

  std::uint64_t folder_size(const std::filesystem::path& folder) override {
    return size ? *size : SystemMediaWriteFs::folder_size(folder);
  }
  std::expected<common::UniqueFd, std::string> create(const std::filesystem::path& path) override {
    ++writes;
    return SystemMediaWriteFs::create(path);
  }
  // A short or failing write puts down half of what it is given.
  std::expected<void, std::string> append(int fd, std::string_view bytes) override {
    if (short_write || failing_write) {
      // The half really reaches the file before the error is returned, so there is a partial
      // temporary file to clean up.
      auto half = SystemMediaWriteFs::append(fd, bytes.substr(0, bytes.size() / 2));
      if (failing_write) return std::unexpected(common::os_error_text(ENOSPC));
      return half;
    }
    return SystemMediaWriteFs::append(fd, bytes);
  }
  std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) override {
    // Fails with the contents already written and the target name untouched.
    if (failing_rename) return std::unexpected(common::os_error_text(EACCES));
    return SystemMediaWriteFs::rename_no_replace(from, to);
  }
};

TEST_F(MediaSyncTest, TheFolderCapCountsTheNewFile) {
  FaultyFs fs;
  // Ten bytes of room: 11 more would pass the cap and are refused, 10 more reach it exactly and
  // are stored.
  fs.size = files::kMediaFolderCap - 10;
  EXPECT_EQ(write_with(fs, kName, png_of_size(11)), "error: the media folder is at its size limit");
  // The refusal comes before any temporary file is created.
  EXPECT_EQ(fs.writes, 0);
  EXPECT_EQ(write_with(fs, kName, png_of_size(10)), "null");
  EXPECT_EQ(read(media() / kName), png_of_size(10));
}

TEST_F(MediaSyncTest, NoFailedWriteLeavesItsTemporaryFile) {
  const struct {
    const char* name;
    void (*arm)(FaultyFs&);
    std::string answer;
  } cases[] = {
      {"short write", [](FaultyFs& fs) { fs.short_write = true; }, "error: short write while storing media"},
      {"write failing", [](FaultyFs& fs) { fs.failing_write = true; }, "error: " + common::os_error_text(ENOSPC)},
      {"rename failing", [](FaultyFs& fs) { fs.failing_rename = true; }, "error: " + common::os_error_text(EACCES)},
  };
  for (const auto& c : cases) {
    // A new object for each case, so neither a flag nor the counter carries over.
    FaultyFs fs;
    c.arm(fs);
    EXPECT_EQ(write_with(fs, kName, png_of_size(1000)), c.answer) << c.name;
    // One create shows that the fault struck after the temporary file existed and that the write
    // was not tried again.
    EXPECT_EQ(fs.writes, 1) << c.name;
    EXPECT_TRUE(temp_names().empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(media() / kName)) << c.name;
  }
  // A failed write gives way to a bad symbol further on in the text.
  FaultyFs fs;
  fs.failing_write = true;
  std::string text = common::base64_encode(png_of_size(1 << 20));
  text[text.size() - 8] = '*';
  // The disk error arises first, yet the decoder's error is the one returned, so the rest of the
  // text must still be checked after a write has failed.
  auto written = sync_media_write(*handle, kName, text, fs);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Invalid symbol 42, offset " + std::to_string(text.size() - 8) + ".");
  EXPECT_TRUE(temp_names().empty());
}

TEST_F(MediaSyncTest, AWriteRemovesWhatAnInterruptedWriteLeft) {
  // Removal needs both a UUID as the stem and the .part ending; each of the two other files below
  // meets just one of these and has to survive.
  const std::string leftover = "88888888-2222-4333-8444-555555555555.part";
  write(media() / ".tmp" / leftover, "half an image");
  write(media() / ".tmp" / "notes.part", "not ours");
  write(media() / ".tmp" / "88888888-2222-4333-8444-555555555555.txt", "not ours either");
  EXPECT_EQ(write_call(kName, kPngBytes), "null");
  auto left = temp_names();
  // Directory order is unspecified, so the names are sorted before comparing; '8' sorts before
  // 'n'.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"88888888-2222-4333-8444-555555555555.txt", "notes.part"}));
}

}  // namespace
}  // namespace corvane::sync
