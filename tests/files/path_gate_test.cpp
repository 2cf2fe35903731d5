/*
 * Tests the gate that decides whether a path lies in a linked folder, using real folders, files
 * and symlinks in a temporary home. A test writes the list file by hand or through the register
 * and revoke calls, then checks which paths resolve and the exact error text of those refused.
 * Expected paths go through fs::canonical, because the gate answers in canonical form and the
 * temporary folder may itself be reached through a link. The last test covers the UTF-8 repair
 * helpers on their own.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/command_harness.h"
#include "files/path_gate.h"
#include "files/path_gate_fixture.h"

namespace corvane::files {
namespace {

namespace fs = std::filesystem;
using corvane::testing::call;
using testing::GateHome;

// fs::canonical throws when the path does not exist, so use this only for files and folders a test
// has already made.
std::string canon(const fs::path& p) { return fs::canonical(p).string(); }

TEST(FilesPathGate, AdmitsLinkedFoldersComponentWise) {
  GateHome home;
  fs::path data = home.folder("data");
  home.file("data/deep/er/x.md");
  // The name "database" begins with the linked "data", and "single.md2" begins with the linked
  // "single.md". A plain string-prefix comparison would admit both, so these two files show that
  // whole path components are compared.
  home.file("database/x.md");
  home.file("single.md");
  home.file("single.md2");
  home.write_linked(data.string() + "\n" + (home.root() / "single.md").string());

  // Each pair holds the path asked for and either its canonical form or the full error text. The
  // home folder is refused because a link reaches down from the linked folder, not up to its
  // parent. A missing file fails even below a linked folder, since only something that exists can
  // be canonicalised.
  const std::pair<std::string, std::string> cases[] = {
      {data.string(), canon(data)},
      {(data / "deep/er/x.md").string(), canon(data / "deep/er/x.md")},
      {(data / "deep/../deep/er/x.md").string(), canon(data / "deep/er/x.md")},
      {(home.root() / "single.md").string(), canon(home.root() / "single.md")},
      {(home.root() / "database/x.md").string(), "path is outside every folder you have linked"},
      {(home.root() / "single.md2").string(), "path is outside every folder you have linked"},
      {home.root().string(), "path is outside every folder you have linked"},
      {(data / "missing.md").string(),
       "cannot access " + (data / "missing.md").string() + ": No such file or directory (os error 2)"},
      {"", "cannot access : No such file or directory (os error 2)"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    auto r = resolve_linked_path(*home.handle, path);
    // One comparison serves both outcomes: a path admitted by mistake shows up in the failure
    // message in place of the expected error.
    EXPECT_EQ(r ? r->string() : r.error(), expected);
  }
}

TEST(FilesPathGate, SymlinksAreJudgedByTheirTarget) {
  GateHome home;
  fs::path data = home.folder("data");
  // The secret folder lies beside the linked one, so it can be reached from "data" only through
  // the two links made below.
  fs::path secret = home.file("secret/key.txt");
  fs::path inside = home.file("data/note.md");
  fs::create_symlink(secret, data / "escape.txt");
  // Here the link is a component in the middle of the requested path, so checking only the last
  // component for a link would miss it.
  fs::create_directory_symlink(home.root() / "secret", data / "escape-dir");
  fs::create_symlink(inside, home.root() / "outside-link.md");
  home.write_linked(data.string());

  EXPECT_EQ(resolve_linked_path(*home.handle, (data / "escape.txt").string()).error(),
            "path is outside every folder you have linked");
  EXPECT_EQ(resolve_linked_path(*home.handle, (data / "escape-dir/key.txt").string()).error(),
            "path is outside every folder you have linked");
  // The opposite direction: the link lies outside every linked folder but its target is inside,
  // and the target decides.
  auto in = resolve_linked_path(*home.handle, (home.root() / "outside-link.md").string());
  ASSERT_TRUE(in);
  EXPECT_EQ(*in, fs::canonical(inside));
}

// A path without links or "." / ".." / empty components is taken as its own
// canonical form without asking realpath; every other shape must still come
// out as realpath has it, errors included.
TEST(FilesPathGate, CanonicalFormsAgreeWithRealpath) {
  GateHome home;
  fs::path data = home.folder("data");
  fs::path file = home.file("data/sub/x.md");
  fs::create_symlink(file, data / "link.md");
  fs::create_directory_symlink(data / "sub", data / "sub-link");
  const std::string d = data.string();
  // "/missing/.." would fold to the data folder if treated as plain text, but realpath fails on it
  // because "missing" must exist. "/sub/x.md/y" fails because x.md is a file, not a folder. The
  // relative shape depends on the working directory, for both sides alike.
  const std::string shapes[] = {
      d,  d + "/sub/x.md",  d + "/",  d + "//sub/x.md",  d + "/./sub/x.md",  d + "/sub/../sub/x.md",
      d + "/link.md",  d + "/sub-link/x.md",  d + "/sub/x.md/",  d + "/sub/x.md/y",  d + "/missing",
      d + "/missing/..",  "data/sub/x.md",  "/",  "",
  };
  for (const std::string& shape : shapes) {
    SCOPED_TRACE(shape);
    // With a null buffer realpath allocates the result itself, which is why it is freed below.
    char* expected = ::realpath(shape.c_str(), nullptr);
    // errno is saved at once, because the call to canonicalize may overwrite it.
    const int expected_error = expected == nullptr ? errno : 0;
    auto got = canonicalize(shape);
    if (expected == nullptr) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().value(), expected_error);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->native(), expected);
      std::free(expected);
    }
  }
}

TEST(FilesPathGate, PluginsFolderCountsWhileItExists) {
  GateHome home;
  // No list file has been written in this test, so the script is admitted on the strength of the
  // plugins folder alone.
  fs::path script = home.file("com.corvane.app/plugins/p/1.0.0/main.js");
  EXPECT_TRUE(resolve_linked_path(*home.handle, script.string()));
  EXPECT_EQ(plugins_dir(*home.handle), fs::canonical(home.app_data() / "plugins"));
  EXPECT_TRUE(list_granted_folders(*home.handle).empty());  // never listed

  home.file("elsewhere/main.js");
  // With the plugins folder gone there is neither a list nor a plugins folder to match against,
  // and a file that exists must still be refused.
  fs::remove_all(home.app_data() / "plugins");
  fs::rename(home.root() / "elsewhere", home.root() / "moved");
  EXPECT_EQ(plugins_dir(*home.handle), std::nullopt);
  EXPECT_EQ(resolve_linked_path(*home.handle, (home.root() / "moved/main.js").string()).error(),
            "path is outside every folder you have linked");
}

TEST(FilesPathGate, ReadsTheFileLeniently) {
  GateHome home;
  fs::path a = home.folder("a");
  fs::path b = home.folder("b");
  // The list mixes padding, CR LF ends, blank lines, a folder that does not exist and a repeated
  // entry. Padding and blanks are dropped, and so is "gone", while order and the repeated "a" are
  // kept.
  home.write_linked("  " + a.string() + " \r\n\r\n\n" + (home.root() / "gone").string() + "\n\t" + b.string() +
                    "\n" + a.string());
  EXPECT_EQ(list_granted_folders(*home.handle),
            (std::vector<std::string>{canon(a), canon(b), canon(a)}));

  // A single bad byte discards the whole list, including the valid entry on the line before it.
  home.write_linked(a.string() + "\n\xFF");  // not UTF-8: nothing
  EXPECT_TRUE(list_granted_folders(*home.handle).empty());
}

TEST(FilesPathGate, StricterGates) {
  GateHome home;
  fs::path data = home.folder("data");
  home.file("data/f.md");
  home.write_linked(data.string());
  EXPECT_TRUE(require_linked_dir(*home.handle, data.string()));
  // The message names the canonical path, not the text passed in.
  EXPECT_EQ(require_linked_dir(*home.handle, (data / "f.md").string()).error(),
            canon(data / "f.md") + " is not a directory");
  EXPECT_TRUE(require_linked_file(*home.handle, (data / "f.md").string()));
  EXPECT_EQ(require_linked_file(*home.handle, data.string()).error(), canon(data) + " is not a file");
}

TEST(FilesPathGate, RegisterKeepsTheFileWhenAlreadyLinked) {
  GateHome home;
  fs::path a = home.folder("a");
  fs::path b = home.folder("b");
  // The CR LF end is what gives a rewrite away: the canonical form written by a real change has
  // bare line feeds and none at the end.
  home.write_linked(a.string() + "\r\n");
  ASSERT_TRUE(register_linked_path(*home.handle, fs::canonical(a)));
  EXPECT_EQ(home.read_linked(), a.string() + "\r\n");  // byte for byte
  ASSERT_TRUE(register_linked_path(*home.handle, fs::canonical(b)));
  EXPECT_EQ(home.read_linked(), canon(a) + "\n" + canon(b));
}

TEST(FilesPathGate, Commands) {
  GateHome home;
  fs::path a = home.folder("a");
  fs::path b = home.folder("b");
  home.write_linked(a.string() + "\n" + (home.root() / "gone").string() + "\n" + b.string() + "\n" + a.string());
  auto& h = *home.handle;
  // The canonical path is put between quotes as it is, which is valid JSON only while the
  // temporary path needs no escaping.
  const std::string ja = "\"" + canon(a) + "\"";
  const std::string jb = "\"" + canon(b) + "\"";
  EXPECT_EQ(call(h, "list_granted_folders", "{}"), "[" + ja + "," + jb + "," + ja + "]");
  // A string that matches nothing still rewrites the file in canonical form.
  EXPECT_EQ(call(h, "revoke_granted_folder", R"({"path":"nothing"})"), "[" + ja + "," + jb + "," + ja + "]");
  EXPECT_EQ(home.read_linked(), canon(a) + "\n" + canon(b) + "\n" + canon(a));
  // Compared byte for byte, without canonicalising: a trailing "/" is another string.
  EXPECT_EQ(call(h, "revoke_granted_folder", "{\"path\":\"" + canon(a) + "/\"}"),
            "[" + ja + "," + jb + "," + ja + "]");
  // One revoke removes both copies of "a". The entry "gone" had already left the file with the
  // first rewrite above.
  EXPECT_EQ(call(h, "revoke_granted_folder", "{\"path\":" + ja + "}"), "[" + jb + "]");
  EXPECT_EQ(call(h, "revoke_granted_folder", "{\"path\":" + jb + "}"), "[]");
  EXPECT_EQ(home.read_linked(), "");
  EXPECT_EQ(call(h, "revoke_granted_folder", "{}"),
            "error: invalid args `path` for command `revoke_granted_folder`: command revoke_granted_folder "
            "missing required key path");
}

TEST(FilesPathGate, WithoutAnAppDataFolder) {
  auto none = corvane::testing::make_handle("");
  // Listing treats the lack of a folder as an empty list, while revoking, which has to write the
  // file, passes the failure on.
  EXPECT_EQ(call(*none, "list_granted_folders", "{}"), "[]");
  EXPECT_EQ(call(*none, "revoke_granted_folder", R"({"path":"/x"})"), "error: unknown path");
  auto missing = corvane::testing::make_handle("/nonexistent-corvane-home");
  EXPECT_EQ(call(*missing, "revoke_granted_folder", R"({"path":"/x"})"),
            "error: No such file or directory (os error 2)");
}

TEST(FilesPathGate, LossyText) {
  // The literal is split after \xFF because "b" is a hex digit and would otherwise be read as part
  // of the escape.
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");          // cut sequence: one mark
  // After the lead byte ED only 80 to 9F may follow, so A0 cannot continue it and each of the
  // three bytes gets its own mark.
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(lossy_utf8("d\xC3\xA9j\xC3\xA0"), "d\xC3\xA9j\xC3\xA0");
  // Long ASCII runs, whole blocks and tails, around marks and at the end.
  for (std::size_t n : {31u, 32u, 33u, 64u, 71u}) {
    // The lengths sit on and around multiples of 32: 31 and 33 on either side, 64 as twice 32, and
    // 71 as 64 plus a tail of 7.
    const std::string run(n, 'x');
    EXPECT_EQ(lossy_utf8(run), run);
    EXPECT_EQ(lossy_utf8(run + "\xFF" + run + "\xC3\xA9"), run + "\xEF\xBF\xBD" + run + "\xC3\xA9");
    EXPECT_EQ(lossy_utf8_reusing(run + "\xC3"), run + "\xEF\xBF\xBD");
    // An explicit copy is handed over, so that run is still intact for the comparison.
    EXPECT_EQ(lossy_utf8_reusing(std::string(run)), run);
  }
}

}  // namespace
}  // namespace corvane::files
