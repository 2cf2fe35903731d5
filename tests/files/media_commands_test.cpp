// The media commands through dispatch_command: pasted images, the folder,
// a plugin reading its own images, and the orphan sweep.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/base64.h"
#include "files/media_files.h"
#include "files/media_fixture.h"

namespace corvane::files {
namespace {

using testing::kPngBytes;
using testing::MediaWorkspace;

constexpr std::int64_t kDay = 24 * 60 * 60;

std::string save_payload(const std::string& base64, const std::string& ext) {
  return fmt::format(R"({{"dataBase64":{},"ext":{}}})", json::quote(base64), json::quote(ext));
}

// Runs the commands in a media workspace. Tests store files through save_media, write ownership
// records and object rows straight into the database, and then look at the answers and at what is
// left in the folder.
class MediaCommandsTest : public MediaWorkspace {
 protected:
  // Stores through save_media and answers the stored file's name.
  std::string saved(const std::string& bytes, const std::string& ext = "png") {
    // The answer is a full path as a JSON string. Only the file name is kept, since that is what
    // objects, ownership records and plugin reads refer to.
    const std::string answer = call("save_media", save_payload(common::base64_encode(bytes), ext));
    auto parsed = json::parse(answer);
    if (!parsed || !parsed->is_string()) {
      ADD_FAILURE() << answer;
      return "";
    }
    return std::filesystem::path(parsed->as_string()).filename().string();
  }
  std::string read_payload(const std::string& plugin, const std::string& filename) {
    return fmt::format(R"({{"pluginId":{},"filename":{}}})", json::quote(plugin), json::quote(filename));
  }
  // Replaces the plugin's whole record. The names are passed as raw text, normally a JSON array,
  // so that a test can also store something that does not parse.
  void own(const std::string& plugin, const std::string& names_json) {
    exec("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('plugin_media_owner:" + plugin + "', '" +
         names_json + "')");
  }
  std::string sweep(bool remove) { return call("sweep_orphan_media", remove ? R"({"delete":true})" : R"({"delete":false})"); }
};

TEST_F(MediaCommandsTest, SaveMediaLowersTheExtensionAndStoresAnyBytes) {
  const struct {
    std::string ext;
    std::string suffix;
  } cases[] = {{"PNG", ".png"}, {"JpEg", ".jpeg"}, {"svg", ".svg"}, {"webp", ".webp"}, {"BMP", ".bmp"}};
  // Only the extension is checked, not the bytes, and it is lowered without being unified: JpEg
  // gives .jpeg, not .jpg.
  for (const auto& c : cases) {
    const std::string name = saved("not an image at all", c.ext);
    EXPECT_TRUE(is_media_file_name(name)) << name;
    EXPECT_TRUE(name.ends_with(c.suffix)) << name;
    EXPECT_EQ(read(media() / name), "not an image at all");
  }
  EXPECT_EQ(call("media_directory", "{}"), json::quote(media().string()));
  // Saving through this command records no owner; the tests that need one call own().
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_state WHERE key LIKE 'plugin_media_owner:%'"), "0");
}

TEST_F(MediaCommandsTest, SaveMediaRefusesBeforeWriting) {
  const std::string max(kMaxImageBytes, 'x');
  // The base64 must be strict: padded, without a line break, and with no stray bits. In "QR==" one
  // byte takes six bits from Q and two from R; R stands for 17 (010001), so its last four bits are
  // not zero, and the message names it by its byte value 82.
  const struct {
    std::string payload;
    std::string answer;
  } cases[] = {
      {save_payload("iVBO", "TIFF"), "error: unsupported image type: tiff"},
      {save_payload("%%%", "Tiff"), "error: unsupported image type: tiff"},  // checked before decoding
      {save_payload("iVBO", ""), "error: unsupported image type: "},
      {save_payload("QQ", "png"), "error: Invalid padding"},
      {save_payload("QQ==\n", "png"), "error: Invalid symbol 10, offset 4."},
      {save_payload("QR==", "png"), "error: Invalid last symbol 82, offset 1."},
      {save_payload("Q", "png"), "error: Invalid input length: 1"},
      {save_payload(common::base64_encode(max + "y"), "png"), "error: image too large (max 20 MB)"},
      {R"({"ext":"png"})", "error: invalid args `dataBase64` for command `save_media`: command save_media missing required key dataBase64"},
  };
  for (const auto& c : cases) {
    // Only the start of the payload is printed, because one of them holds more than 20 MB of
    // base64.
    EXPECT_EQ(call("save_media", c.payload), c.answer) << c.payload.substr(0, 60);
  }
  EXPECT_TRUE(media_names().empty());
  // An image of exactly the limit is accepted; the case above with one more byte was not.
  const std::string name = saved(max);
  EXPECT_EQ(std::filesystem::file_size(media() / name), kMaxImageBytes);
}

TEST_F(MediaCommandsTest, PluginReadsOnlyWhatItOwns) {
  const std::string mine = saved(kPngBytes);
  const std::string others = saved("GIF89a", "gif");
  const std::string gone = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.png";
  const std::string big = "11111111-2222-3333-4444-555555555555.png";
  sparse(media() / big, kMaxImageBytes + 1);
  // The record also names a file that does not exist and one that is a byte too large, so both get
  // past the ownership check and fail later.
  own("my.plugin", fmt::format(R"(["{}","{}","{}"])", big, gone, mine));
  own("other.plugin", fmt::format(R"(["{}"])", others));

  // The checks run in order: the form of the plugin id and file name, then ownership, then the
  // file itself. An unowned name gets the same answer whether the file exists (the GIF) or not
  // (the name starting with 22222222), so the caller does not learn which.
  const struct {
    std::string plugin;
    std::string filename;
    std::string answer;
  } cases[] = {
      {"my.plugin", mine, json::quote(common::base64_encode(kPngBytes))},
      {"", mine, "error: invalid plugin media reference"},
      {"My.plugin", mine, "error: invalid plugin media reference"},
      {"my.plugin", "media/" + mine, "error: invalid plugin media reference"},
      {"my.plugin", others, "error: plugin does not own this media file"},
      {"my.plugin", "22222222-2222-3333-4444-555555555555.png", "error: plugin does not own this media file"},
      {"my.plugin", gone, "error: No such file or directory (os error 2)"},
      {"my.plugin", big, "error: image too large (max 20 MB)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("plugin_media_read", read_payload(c.plugin, c.filename)), c.answer) << c.plugin << " " << c.filename;
  }

  // A link planted under an owned name is never followed.
  std::filesystem::remove(media() / mine);
  // The owned name now leads to the other plugin's image. Ownership is judged by name and still
  // holds, so only the link check stops the read.
  std::filesystem::create_symlink(media() / others, media() / mine);
  EXPECT_EQ(call("plugin_media_read", read_payload("my.plugin", mine)), "error: media entry is a symbolic link");
  // A record that does not parse owns nothing. The link is still in place, so this answer also
  // shows that ownership is checked first.
  own("my.plugin", "not json");
  EXPECT_EQ(call("plugin_media_read", read_payload("my.plugin", mine)), "error: plugin does not own this media file");
}

TEST_F(MediaCommandsTest, SweepReportsThenDeletesWhatNothingMentions) {
  EXPECT_EQ(sweep(false), R"({"files":0,"bytes":0,"deleted":false})");
  EXPECT_EQ(sweep(true), R"({"files":0,"bytes":0,"deleted":true})");
  EXPECT_FALSE(std::filesystem::exists(media())) << "the sweep creates no folder";

  const std::string live = saved("live!");          // mentioned by a live object
  const std::string history = saved("hist");        // only in a history entry
  const std::string trashed = saved("trash");       // only in a trashed object
  const std::string upper = saved("upper");         // mentioned in upper case
  const std::string owned = saved("owned");         // only in an ownership record
  const std::string orphan = saved("orphan!");      // 7 bytes, nothing mentions it
  const std::string fresh = saved("fresh");         // unmentioned but new
  write(media() / "notes.txt", "12345");            // not a media name, unmentioned
  write(media() / "sub" / "inner.png", "inner");    // below the folder: never judged
  for (const auto& name : {live, history, trashed, upper, owned, orphan}) {
    age(media() / name, 2 * kDay);
  }
  age(media() / "notes.txt", 2 * kDay);
  // A minute short of a day still counts as new and keeps the file, though nothing mentions it.
  // The files set to two days old are old enough to be judged.
  age(media() / fresh, kDay - 60);

  std::string upper_name = upper;
  for (char& c : upper_name) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The three rows mention a file in the content, in the props of a trashed object, and in upper
  // case without the media/ prefix. Each is enough to keep it.
  exec(fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at, trashed_at) VALUES "
                   "('a', 'note', '', 'see media/{}', '{{}}', 1, 1, NULL), "
                   "('b', 'note', '', '', '{{\"img\":\"media/{}\"}}', 1, 1, 5), "
                   "('c', 'note', '', '{}', '{{}}', 1, 1, NULL)",
                   live, trashed, upper_name));
  // No object has the id 'gone'; a history entry protects a file even without its object.
  exec(fmt::format("INSERT INTO history (object_id, ts, patch) VALUES ('gone', 1, 'media/{}')", history));
  own("some.plugin", fmt::format(R"(["{}"])", owned));

  // The two files are the orphan with 7 bytes and notes.txt with 5, so a name that is not a media
  // name does not protect a file.
  EXPECT_EQ(sweep(false), R"({"files":2,"bytes":12,"deleted":false})");
  EXPECT_EQ(sweep(false), R"({"files":2,"bytes":12,"deleted":false})") << "a report removes nothing";
  EXPECT_EQ(sweep(true), R"({"files":2,"bytes":12,"deleted":true})");
  std::vector<std::string> kept = {live, history, trashed, upper, owned, fresh, "sub"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(media_names(), kept);
  EXPECT_TRUE(std::filesystem::exists(media() / "sub" / "inner.png"));
  EXPECT_EQ(sweep(true), R"({"files":0,"bytes":0,"deleted":true})");

  exec("DROP TABLE history");
  // The file has to be old enough to be swept by now, or its survival would prove nothing. The
  // sweep must stop when it cannot search a table, since a file mentioned only there would look
  // like an orphan.
  age(media() / fresh, 2 * kDay);
  EXPECT_EQ(sweep(true), "error: no such table: history");
  EXPECT_TRUE(std::filesystem::exists(media() / fresh)) << "nothing is removed after a failed test";
}

TEST_F(MediaCommandsTest, PermanentDeleteKeepsImagesAPluginOwns) {
  const std::string owned = saved(kPngBytes);
  const std::string plain = saved(kPngBytes);
  own("some.plugin", fmt::format(R"(["{}"])", owned));
  // One trashed object mentions both images, so deleting it removes the last mention of each. Only
  // the ownership record keeps the first, while the unowned one goes with the object.
  exec(fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at, trashed_at) VALUES "
                   "('gone', 'note', '', 'media/{} media/{}', '{{}}', 1, 1, 5)",
                   owned, plain));
  EXPECT_EQ(call("delete_object", R"({"id":"gone"})"), "true");
  EXPECT_EQ(media_names(), std::vector<std::string>{owned});
}

}  // namespace
}  // namespace corvane::files
