// The media commands that wait for a dialog, answered by the scripted dialogs:
// the picked-image copy and the switch that lets plugins read pasted images.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/dispatcher.h"
#include "files/media_files.h"
#include "files/media_fixture.h"

namespace corvane::files {
namespace {

using testing::kPngBytes;
using testing::MediaWorkspace;

// Runs the two commands that ask the user something, with the user's answers queued beforehand in
// the scripted dialogs. A test queues an answer, calls the command by name with a JSON payload,
// and compares the returned text with the media folder, the sync_state rows and the record of
// dialogs shown. An answer has to be queued before the call that consumes it. The shown list keeps
// growing during a test, so an unchanged length proves that a command decided without asking.
const std::string kJpegBytes = "\xff\xd8\xff\xe0jfif";
const std::string kSvgBytes = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)";

class PickedImageTest : public MediaWorkspace {
 protected:
  // Picks `chosen` (a path, or null) for `plugin`.
  std::string pick(const std::string& plugin, const json::Value& chosen) {
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // must return a string. Queueing comes first, since the call below opens the dialog.
    EXPECT_TRUE(dialogs->queue({chosen}));
    // The doubled braces are fmt's way to write literal ones, and json::quote adds the quotation
    // marks: my.plugin gives {"pluginId":"my.plugin"}.
    return call("pick_media_image", fmt::format(R"({{"pluginId":{}}})", json::quote(plugin)));
  }
  std::string pick_file(const std::string& plugin, const std::filesystem::path& path) {
    return pick(plugin, json::Value(path.string()));
  }
};

TEST_F(PickedImageTest, StoresACopyTypedByContentAndOwnedByThePlugin) {
  const auto outside = dir.path() / "pictures";
  // File names and contents disagree on purpose. PNG bytes in picture.jpeg must be stored as .png,
  // and SVG text is refused under either extension, so the name of the picked file decides
  // nothing.
  const struct {
    std::string file;
    std::string bytes;
    std::string answer;  // "ext:png" for a stored copy of that extension
  } cases[] = {
      {"picture.jpeg", kPngBytes, "ext:png"},
      {"photo.jpeg", kJpegBytes, "ext:jpg"},
      {"drawing.bmp", "BM\x3a\0\0\0", "ext:bmp"},
      {"anim.gif", "GIF87a..", "ext:gif"},
      {"empty.png", "", "error: selected file is not a supported image"},
      {"picture.png", "just some text", "error: selected file is not a supported image"},
      {"vector.png", kSvgBytes, "error: selected file is not a supported image"},
      {"vector.svg", kSvgBytes, "error: selected file is not a supported image"},
  };
  std::vector<std::string> stored;
  for (const auto& c : cases) {
    const std::string answer = pick_file("my.plugin", write(outside / c.file, c.bytes));
    // A refusal comes back as plain error text and is compared whole. A stored copy has a name
    // that cannot be known beforehand, so the checks below look at its shape and bytes.
    if (!c.answer.starts_with("ext:")) {
      EXPECT_EQ(answer, c.answer) << c.file;
      continue;
    }
    auto parsed = json::parse(answer);
    ASSERT_TRUE(parsed && parsed->is_string()) << c.file << ": " << answer;
    const std::string reference = parsed->as_string();
    ASSERT_TRUE(reference.starts_with("media/")) << reference;
    // Six is the length of "media/"; the rest must be a bare name that satisfies the file-name
    // rule.
    const std::string name = reference.substr(6);
    // substr(4) drops "ext:", so "ext:jpg" demands a name ending in ".jpg".
    EXPECT_TRUE(is_media_file_name(name) && name.ends_with("." + c.answer.substr(4))) << c.file << ": " << name;
    EXPECT_EQ(read(media() / name), c.bytes);
    stored.push_back(name);
  }
  // The names were collected in the order of the picks, while media_names() answers sorted;
  // without this sort the comparison would depend on the generated names.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(media_names(), stored) << "refused picks write nothing";
  // Comparing with the sorted list also requires the ownership record itself to be sorted and free
  // of refused picks.
  auto record = parse_owned_media_list(owner_record("my.plugin"));
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, stored);

  const json::Value shown = dialogs->shown();
  // Refused files count too: their content can be judged only after the dialog has answered, so
  // eight cases mean eight dialogs.
  ASSERT_EQ(shown.as_array().size(), std::size(cases));
  EXPECT_EQ(json::write(shown.as_array()[0]),
            R"({"kind":"image","filter":{"name":"Images","extensions":["png","jpg","jpeg","gif","webp","bmp"]}})");
}

TEST_F(PickedImageTest, CancelOversizeAndPathsThatAreNoFile) {
  // One byte above the limit. The file is sparse, so the test never writes that many bytes.
  const auto big = sparse(dir.path() / "big.png", kMaxImageBytes + 1);
  // Exactly the limit is read (its zeros are no image).
  const auto exact = sparse(dir.path() / "exact.png", kMaxImageBytes);
  // Cancelling answers null and is no error. An object instead of a path string, and a path that
  // names a directory, both end in the same "not a file" text, whereas an absent path passes on
  // the system's own message.
  const struct {
    json::Value chosen;
    std::string answer;
  } cases[] = {
      {json::Value(nullptr), "null"},
      {json::Value(json::Object{{"uri", json::Value("sftp://host/a.png")}}), "error: selected image is not a file"},
      {json::Value(big.string()), "error: image too large (max 20 MB)"},
      {json::Value(exact.string()), "error: selected file is not a supported image"},
      {json::Value(dir.path().string()), "error: selected image is not a file"},
      {json::Value((dir.path() / "absent.png").string()), "error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick("my.plugin", c.chosen), c.answer) << json::write(c.chosen);
  }
  // The cases share one workspace, so a single look at the end covers them together.
  EXPECT_TRUE(media_names().empty());
}

TEST_F(PickedImageTest, PluginIdIsCheckedBeforeTheDialogAndEmptyStoresUnowned) {
  // The ids fail for different reasons: an upper-case letter, a leading digit, a trailing hyphen
  // and a space.
  for (const std::string bad : {"My.Plugin", "1plugin", "plugin-", "a b"}) {
    EXPECT_EQ(call("pick_media_image", fmt::format(R"({{"pluginId":{}}})", json::quote(bad))),
              "error: invalid plugin id")
        << bad;
  }
  EXPECT_EQ(json::write(dialogs->shown()), "[]") << "no dialog for an invalid id";
  // A missing key is refused while the arguments are read, with a different text from that of a
  // malformed id.
  EXPECT_EQ(call("pick_media_image", "{}"),
            "error: invalid args `pluginId` for command `pick_media_image`: command pick_media_image missing "
            "required key pluginId");

  // An empty id is accepted, unlike the malformed ones: the image is stored, but no ownership row
  // is written for it.
  const std::string answer = pick_file("", write(dir.path() / "p.png", kPngBytes));
  EXPECT_TRUE(answer.starts_with("\"media/")) << answer;
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_state WHERE key LIKE 'plugin_media_owner%'"), "0");
  EXPECT_EQ(app::command_table().find("pick_media_image")->kind, app::CommandKind::Async);
}

class MediaSharingTest : public MediaWorkspace {
 protected:
  std::string status() { return call("media_sharing_status", "{}"); }
  std::string set(bool allowed) { return call("set_media_sharing", allowed ? R"({"allowed":true})" : R"({"allowed":false})"); }
  // The word NULL stands for a missing row, which keeps it apart from a row holding an empty
  // value.
  std::string row() {
    return scalar("SELECT coalesce((SELECT value FROM sync_state WHERE key = 'media_sharing_allowed'), 'NULL')");
  }
  // Counts since the start of the test, so a later check has to include the earlier dialogs.
  std::size_t dialogs_shown() { return dialogs->shown().as_array().size(); }
};

TEST_F(MediaSharingTest, OnlyExactlyTrueIsOn) {
  // No row exists yet, and a missing row means off.
  EXPECT_EQ(status(), "false");
  for (const auto& [value, on] : std::vector<std::pair<std::string, std::string>>{
           {"TRUE", "false"}, {"1", "false"}, {"true ", "false"}, {"", "false"}, {"true", "true"}}) {
    // The row is replaced under the same key, so each value is judged by itself. Case, a trailing
    // space or a 1 must not switch sharing on.
    exec("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('media_sharing_allowed', '" + value + "')");
    EXPECT_EQ(status(), on) << '"' << value << '"';
  }
}

TEST_F(MediaSharingTest, TurningOnAsksAndTurningOffDoesNot) {
  // Declined, by the cancel button or by closing: nothing written.
  ASSERT_TRUE(dialogs->queue({json::Value("Cancel"), json::Value(nullptr)}));
  // The two calls use up the two queued answers, and both report the state that stays in force,
  // not the one requested.
  EXPECT_EQ(set(true), "false");
  EXPECT_EQ(set(true), "false");
  EXPECT_EQ(row(), "NULL");
  EXPECT_EQ(json::write(dialogs->shown().as_array()[0]),
            R"({"kind":"message","title":"Let plugins read pasted images?","message":"Installed plugins will be )"
            R"(able to read every image you have pasted into a note, and to send it anywhere. Turn this on only )"
            R"(while you are syncing between your own machines, with a sync plugin you trust.","confirmLabel":)"
            R"("Allow","cancelLabel":"Cancel","icon":"information"})");

  ASSERT_TRUE(dialogs->queue({json::Value("Allow")}));
  EXPECT_EQ(set(true), "true");
  EXPECT_EQ(row(), "true");
  EXPECT_EQ(status(), "true");
  // Two declined questions and one allowed make three; the count must stay there for the rest of
  // the test.
  EXPECT_EQ(dialogs_shown(), 3u);

  // No answer is queued at this point, so the call has to succeed from the stored row alone.
  EXPECT_EQ(set(true), "true") << "already on: no question";
  EXPECT_EQ(dialogs_shown(), 3u);
  EXPECT_EQ(set(false), "false");
  EXPECT_EQ(row(), "false");
  EXPECT_EQ(dialogs_shown(), 3u);

  // Removes the row, so the next call cannot pass merely because "false" was already stored.
  exec("DELETE FROM sync_state");
  EXPECT_EQ(set(false), "false");
  EXPECT_EQ(row(), "false") << "turning off writes the row even when it was missing";
  // The argument must be a JSON boolean; a string is refused while the arguments are read.
  EXPECT_TRUE(call("set_media_sharing", R"({"allowed":"yes"})").starts_with("error: invalid args `allowed`"));
}

TEST_F(MediaSharingTest, APoisonedLockIsRefused) {
  poison_lock();
  EXPECT_EQ(status(), "error: poisoned lock: another task failed inside");
  EXPECT_EQ(set(false), "error: poisoned lock: another task failed inside");
  // Turning on normally asks first. With the lock poisoned it must fail before the question, or
  // the user would confirm something that cannot be saved; the zero count below proves that order.
  EXPECT_EQ(set(true), "error: poisoned lock: another task failed inside");
  EXPECT_EQ(dialogs_shown(), 0u);
}

}  // namespace
}  // namespace corvane::files
