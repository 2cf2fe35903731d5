/*
 * Checks the commands read_dir_tree and read_file_preview against real files below a folder that
 * the test home has linked. Most tests create files, send a JSON payload through the command
 * handle and compare the parsed answer, often as exact text so that key order counts too. The tree
 * tests cover sorting, skipped names, links and the limits on depth and entries. The preview tests
 * cover the choice between text, image and binary, and how much of a file is read. One test calls
 * walk_dir directly, because it has to swap the folder's path after opening it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/command_harness.h"
#include "common/json.h"
#include "files/dir_tree.h"
#include "files/path_gate.h"
#include "files/path_gate_fixture.h"

namespace corvane::files {
namespace {

namespace fs = std::filesystem;
using testing::GateHome;

// A home with the folder "linked" linked.
struct TreeHome : GateHome {
  // Resolving the path once makes the linked folder, the paths sent and the paths expected in
  // answers the same string. fs::canonical throws for a missing path, so the folder has to exist
  // by then.
  TreeHome() : linked(fs::canonical(folder("linked"))) { write_linked(linked.string()); }

  // For calls that should succeed: an error or unparsable answer fails the test but does not stop
  // it, and the caller goes on with a default Value.
  json::Value ok(const std::string& name, const std::string& payload) {
    const std::string answer = corvane::testing::call(*handle, name, payload);
    auto parsed = json::parse(answer);
    if (answer.starts_with("error: ") || !parsed) {
      ADD_FAILURE() << name << " " << payload << " answered " << answer;
      return json::Value();
    }
    return *parsed;
  }
  std::string call(const std::string& name, const std::string& payload) {
    return corvane::testing::call(*handle, name, payload);
  }
  // `more` lands right after the path value inside the object, so it must start with a comma, as
  // in `,"maxDepth":0`.
  json::Value tree(const fs::path& dir, const std::string& more = "") {
    return ok("read_dir_tree", fmt::format(R"({{"path":{}{}}})", json::quote(dir.string()), more));
  }
  json::Value preview(const fs::path& file, const std::string& more = "") {
    return ok("read_file_preview", fmt::format(R"({{"path":{}{}}})", json::quote(file.string()), more));
  }

  fs::path linked;
};

std::vector<std::string> names(const json::Value& children) {
  std::vector<std::string> out;
  for (const auto& c : children.as_array()) out.push_back(c.find("name")->as_string());
  return out;
}

// The result refers into `children`, so the parsed answer must outlive it. The static fallback
// keeps the reference valid when the name is missing.
const json::Value& child(const json::Value& children, const std::string& name) {
  for (const auto& c : children.as_array()) {
    if (c.find("name")->as_string() == name) return c;
  }
  static const json::Value none;
  ADD_FAILURE() << "no entry " << name;
  return none;
}

TEST(FilesDirTree, SortsFoldersFirstByLowerCaseBytes) {
  TreeHome home;
  // B2.txt compares as b2.txt and follows b.txt because '.' (2E) is below '2' (32); by raw bytes
  // it would come before a.txt. If É were treated as a plain e, it would land before ez.txt.
  for (const char* f : {"linked/b.txt", "linked/a.txt", "linked/\xC3\x89lan.txt", "linked/ez.txt", "linked/B2.txt"}) {
    home.file(f);
  }
  home.folder("linked/C");
  home.folder("linked/A");
  const json::Value tree = home.tree(home.linked);
  // "É" lower-cases to the two bytes C3 A9, which sort after every ASCII letter.
  EXPECT_EQ(names(*tree.find("children")),
            (std::vector<std::string>{"A", "C", "a.txt", "b.txt", "B2.txt", "ez.txt", "\xC3\x89lan.txt"}));
  EXPECT_EQ(tree.find("root")->as_string(), home.linked.string());
  EXPECT_FALSE(tree.find("truncated")->as_bool());
  // Keys in order; a file has no `children`, a folder always has them.
  const std::string dir = home.linked.string();
  EXPECT_EQ(json::write(child(*tree.find("children"), "a.txt")),
            fmt::format(R"({{"name":"a.txt","path":{},"is_dir":false}})", json::quote(dir + "/a.txt")));
  EXPECT_EQ(json::write(child(*tree.find("children"), "A")),
            fmt::format(R"({{"name":"A","path":{},"is_dir":true,"children":[]}})", json::quote(dir + "/A")));
}

// A name that is not UTF-8 shows as its text form, and its folder is still
// opened by its own bytes.
TEST(FilesDirTree, IllFormedNamesShowTheirTextFormAndAreOpened) {
  TreeHome home;
  home.folder("linked/\xFFq");
  home.file("linked/\xFFq/\xC3\x89t\xE9.txt");
  home.file("linked/Zed.txt");
  const json::Value tree = home.tree(home.linked);
  const std::string dir = home.linked.string();
  // The well-formed É survives, while the lone bytes FF and E9 each become U+FFFD. The paths carry
  // the replacement too, so they do not spell the names on disk.
  EXPECT_EQ(json::write(*tree.find("children")),
            fmt::format("[{{\"name\":\"\xEF\xBF\xBDq\",\"path\":{},\"is_dir\":true,\"children\":["
                        "{{\"name\":\"\xC3\x89t\xEF\xBF\xBD.txt\",\"path\":{},\"is_dir\":false}}]}},"
                        "{{\"name\":\"Zed.txt\",\"path\":{},\"is_dir\":false}}]",
                        json::quote(dir + "/\xEF\xBF\xBDq"),
                        json::quote(dir + "/\xEF\xBF\xBDq/\xC3\x89t\xEF\xBF\xBD.txt"),
                        json::quote(dir + "/Zed.txt")));
}

TEST(FilesDirTree, SkippedFoldersAreListedUnopenedAndLinksAreLeftOut) {
  TreeHome home;
  // Skipped names match by exact case, so Node_Modules is opened and node_modules is not. Having
  // both side by side needs a file system that tells case apart.
  for (const char* f : {"linked/node_modules/x.js", "linked/Node_Modules/y.js", "linked/.cache/z",
                        "linked/target/t", "linked/.git/HEAD", "outside/secret.txt", "linked/real.txt"}) {
    home.file(f);
  }
  fs::create_symlink(home.linked / "real.txt", home.linked / "file-link");
  fs::create_directory_symlink(home.root() / "outside", home.linked / "dir-link");
  const json::Value tree = home.tree(home.linked);
  const json::Value& children = *tree.find("children");
  EXPECT_EQ(names(children),
            (std::vector<std::string>{".cache", ".git", "node_modules", "Node_Modules", "target", "real.txt"}));
  for (const char* skipped : {".cache", ".git", "node_modules", "target"}) {
    EXPECT_TRUE(child(children, skipped).find("children")->as_array().empty()) << skipped;
  }
  EXPECT_EQ(names(*child(children, "Node_Modules").find("children")), std::vector<std::string>{"y.js"});
  // Neither a skipped folder nor a left-out link counts as truncation, unlike a folder left
  // unopened by the depth limit.
  EXPECT_FALSE(tree.find("truncated")->as_bool());

  // A skipped name is honoured inside the tree only, not for the folder asked for.
  EXPECT_EQ(names(*home.tree(home.linked / ".git").find("children")), std::vector<std::string>{"HEAD"});
  EXPECT_EQ(names(*home.tree(home.linked / "node_modules").find("children")), std::vector<std::string>{"x.js"});
}

// The depth of the deepest folder the tree opened (the root's entries are depth 0).
int deepest_opened(const json::Value& children, int depth = 0) {
  int best = -1;
  for (const auto& c : children.as_array()) {
    const json::Value* sub = c.find("children");
    // An empty folder and an unopened one look alike here, so only folders that show entries
    // count. In the chain below that is enough, since each folder in it holds something.
    if (sub != nullptr && !sub->as_array().empty()) best = std::max({best, depth, deepest_opened(*sub, depth + 1)});
  }
  return best;
}

TEST(FilesDirTree, DepthIsLimitedAndCapped) {
  TreeHome home;
  // The chain runs from d0 to d19 with a file at the bottom, deeper than the cap. At maxDepth 16
  // the folders d0 to d15 show their contents, so the deepest opened is 15, and d16 is listed with
  // no children.
  std::string chain = "linked";
  for (int i = 0; i < 20; ++i) chain += "/d" + std::to_string(i);
  home.file(chain + "/leaf.txt");

  // Depth 0 still lists the root's own entries but opens none of them, and the unopened d0 marks
  // the answer truncated.
  const json::Value zero = home.tree(home.linked, R"(,"maxDepth":0)");
  EXPECT_EQ(names(*zero.find("children")), std::vector<std::string>{"d0"});
  EXPECT_TRUE(child(*zero.find("children"), "d0").find("children")->as_array().empty());
  EXPECT_TRUE(zero.find("truncated")->as_bool());

  // 99 acts as 16, absent and null as 8: folders down to that many levels below the root are listed.
  EXPECT_EQ(deepest_opened(*home.tree(home.linked, R"(,"maxDepth":99)").find("children")), 15);
  EXPECT_EQ(deepest_opened(*home.tree(home.linked, R"(,"maxDepth":16)").find("children")), 15);
  EXPECT_EQ(deepest_opened(*home.tree(home.linked).find("children")), 7);
  EXPECT_EQ(deepest_opened(*home.tree(home.linked, R"(,"maxDepth":null)").find("children")), 7);

  // The whole chain fits within 16 + 1 levels of 5: nothing left unopened.
  home.folder("short/a/b");
  // Both folders are passed, one per line, because the request with maxDepth -1 below still asks
  // for the first.
  home.write_linked(home.linked.string() + "\n" + (home.root() / "short").string());
  EXPECT_FALSE(home.tree(home.root() / "short", R"(,"maxDepth":99)").find("truncated")->as_bool());

  // A negative depth is refused, whereas one that is too large is lowered to the cap.
  EXPECT_EQ(home.call("read_dir_tree", fmt::format(R"({{"path":{},"maxDepth":-1}})", json::quote(home.linked.string())))
                .substr(0, 7),
            "error: ");
}

// The walk reads through descriptors: once a folder is open, swapping its
// path for a link to somewhere else does not lead the walk there.
TEST(FilesDirTree, AnOpenFolderIsWalkedThoughItsPathNowNamesALink) {
  TreeHome home;
  home.file("linked/a/inner/kept.txt");
  home.file("outside/inner/secret.txt");
  const int fd = ::open((home.linked / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fs::rename(home.linked / "a", home.linked / "moved");
  fs::create_directory_symlink(home.root() / "outside", home.linked / "a");
  WalkBudget budget;
  // The descriptor decides what is read and the path argument only labels the entries. That is why
  // kept.txt is found in the moved folder yet reported under a/inner.
  const std::vector<DirEntry> walked = walk_dir(fd, home.linked / "a", kTreeDefaultDepth, budget);
  ASSERT_EQ(walked.size(), 1u);
  ASSERT_TRUE(walked[0].children.has_value());
  ASSERT_EQ(walked[0].children->size(), 1u);
  EXPECT_EQ((*walked[0].children)[0].name, "kept.txt");
  EXPECT_EQ((*walked[0].children)[0].path, (home.linked / "a/inner/kept.txt").string());
}

TEST(FilesDirTree, EntryBudgetCountsFoldersInPreOrder) {
  TreeHome home;
  // The zero-padded numbers make name order equal number order, so the last entry that fits is
  // known to be f1999 once f2000 is added.
  for (int i = 0; i < 2000; ++i) home.file(fmt::format("linked/f{:04}", i));
  json::Value tree = home.tree(home.linked);
  EXPECT_EQ(tree.find("children")->as_array().size(), 2000u);
  EXPECT_FALSE(tree.find("truncated")->as_bool());

  home.file("linked/f2000");
  tree = home.tree(home.linked);
  EXPECT_EQ(tree.find("children")->as_array().size(), 2000u);
  EXPECT_EQ(tree.find("children")->as_array().back().find("name")->as_string(), "f1999");
  EXPECT_TRUE(tree.find("truncated")->as_bool());

  // A folder is counted before its contents: "a" and 1998 files inside it
  // leave room for "b"; one more file in "a" leaves "b" out.
  home.write_linked((home.root() / "nested").string());
  for (int i = 0; i < 1998; ++i) home.file(fmt::format("nested/a/f{:04}", i));
  home.folder("nested/b");
  tree = home.tree(home.root() / "nested");
  EXPECT_EQ(names(*tree.find("children")), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(tree.find("truncated")->as_bool());
  // Now "a" and its 1999 files use up all 2000 entries, and "b" would be number 2001.
  home.file("nested/a/f1998");
  tree = home.tree(home.root() / "nested");
  EXPECT_EQ(names(*tree.find("children")), std::vector<std::string>{"a"});
  EXPECT_EQ(child(*tree.find("children"), "a").find("children")->as_array().size(), 1999u);
  EXPECT_TRUE(tree.find("truncated")->as_bool());
}

TEST(FilesDirTree, RefusesFilesAndPathsOutsideTheGate) {
  TreeHome home;
  home.file("linked/x.txt");
  home.folder("elsewhere");
  // The file lies in the linked folder, so it gets past the gate and is refused for its kind. The
  // folder elsewhere does exist, so its refusal comes from the gate and not from a missing path.
  EXPECT_EQ(home.call("read_dir_tree", fmt::format(R"({{"path":{}}})", json::quote((home.linked / "x.txt").string()))),
            "error: not a directory");
  EXPECT_EQ(home.call("read_dir_tree", fmt::format(R"({{"path":{}}})", json::quote((home.root() / "elsewhere").string()))),
            "error: path is outside every folder you have linked");
  EXPECT_EQ(home.call("read_file_preview", fmt::format(R"({{"path":{}}})", json::quote(home.linked.string()))),
            "error: not a file");
}

std::string text_of(std::size_t n, char c = 'a') { return std::string(n, c); }

TEST(FilesPreview, TextIsCappedAndZeroBytesWithinTheCapMakeItBinary) {
  TreeHome home;
  constexpr std::size_t kThreeMiB = 3 * 1024 * 1024;
  const fs::path big = home.file("linked/big.txt", text_of(kThreeMiB));
  json::Value p = home.preview(big);
  EXPECT_EQ(p.find("kind")->as_string(), "text");
  EXPECT_EQ(p.find("content")->as_string(), text_of(262144));
  EXPECT_TRUE(p.find("truncated")->as_bool());
  EXPECT_EQ(p.find("size")->as_int(), static_cast<std::int64_t>(kThreeMiB));
  // A request above the upper limit is lowered to 2 MiB (2097152 bytes), not refused; without
  // maxBytes the cap is 256 KiB (262144 bytes).
  p = home.preview(big, R"(,"maxBytes":10000000)");
  EXPECT_EQ(p.find("content")->as_string().size(), 2097152u);
  EXPECT_TRUE(p.find("truncated")->as_bool());

  // Offset 280000 lies past the default cap of 262144, so the zero byte is not seen and the file
  // stays text. The one at offset 10 in the next file is seen.
  std::string late = text_of(300000);
  late[280000] = '\0';
  EXPECT_EQ(home.preview(home.file("linked/late.txt", late)).find("kind")->as_string(), "text");
  std::string early = text_of(1000);
  early[10] = '\0';
  EXPECT_EQ(json::write(home.preview(home.file("linked/early.txt", early))),
            R"({"kind":"binary","content":"","truncated":false,"size":1000,"ext":"txt"})");

  // A character cut by the cap becomes U+FFFD; an exact fit is not truncated.
  EXPECT_EQ(json::write(home.preview(home.file("linked/cut.md", "ab\xC3\xA9"), R"(,"maxBytes":3)")),
            "{\"kind\":\"text\",\"content\":\"ab\xEF\xBF\xBD\",\"truncated\":true,\"size\":4,\"ext\":\"md\"}");
  EXPECT_EQ(json::write(home.preview(home.linked / "cut.md", R"(,"maxBytes":4)")),
            "{\"kind\":\"text\",\"content\":\"ab\xC3\xA9\",\"truncated\":false,\"size\":4,\"ext\":\"md\"}");
  // A name that only starts with a dot has no extension, so ext is empty.
  EXPECT_EQ(json::write(home.preview(home.file("linked/.env", "KEY=1"))),
            R"({"kind":"text","content":"KEY=1","truncated":false,"size":5,"ext":""})");
  // Zero is a real cap and not a request for the default: nothing is shown, and the five unread
  // bytes make it truncated.
  EXPECT_EQ(json::write(home.preview(home.linked / ".env", R"(,"maxBytes":0)")),
            R"({"kind":"text","content":"","truncated":true,"size":5,"ext":""})");
}

// Non-ASCII, ill-formed and zero bytes at and around the places where the
// scan switches between whole blocks of ASCII and single characters.
TEST(FilesPreview, ZeroBytesAndIllFormedTextAnywhereInLongText) {
  TreeHome home;
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::string>> patches;  // offset, bytes written there
    bool binary;
  };
  const std::string cyrillic = "\xD0\x96";
  // The offsets sit on or beside multiples of 64 and at the end of the 1000 bytes. For example,
  // the two bytes at 255 straddle 256, and the four at 996 fill the file to its last byte. A zero
  // byte makes the file binary even when ill-formed bytes come before it; ill-formed bytes alone
  // leave it text.
  const std::vector<Case> cases = {
      {"plain", {}, false},
      {"two-byte character across a block edge", {{255, "\xC3\xA9"}}, false},
      {"four-byte character at the very end", {{996, "\xF0\x9F\x98\x80"}}, false},
      {"stray continuation byte", {{700, "\x80"}}, false},
      {"surrogate", {{512, "\xED\xA0\x80"}}, false},
      {"lead byte cut by ASCII", {{63, "\xE2\x82"}}, false},
      {"zero after an ill-formed byte", {{300, "\xFF"}, {900, std::string(1, '\0')}}, true},
      {"zero right after a character", {{256, "\xC3\xA9"}, {258, std::string(1, '\0')}}, true},
      {"zero in the last byte", {{999, std::string(1, '\0')}}, true},
  };
  for (const Case& c : cases) {
    std::string bytes = text_of(1000);
    // Replacing as many bytes as the patch holds keeps the file at 1000 bytes and the other
    // offsets in place.
    for (const auto& [offset, patch] : c.patches) bytes.replace(offset, patch.size(), patch);
    const fs::path file = home.file(fmt::format("linked/{}.txt", c.name), bytes);
    const json::Value p = home.preview(file);
    EXPECT_EQ(p.find("kind")->as_string(), c.binary ? "binary" : "text") << c.name;
    EXPECT_EQ(p.find("content")->as_string(), c.binary ? "" : files::lossy_utf8(bytes)) << c.name;
  }
  // One character and a space take three bytes. Three shares no factor with a power of two, so
  // over 5001 bytes the characters start at every position within a block of such a size.
  std::string words;
  while (words.size() < 5000) words += cyrillic + " ";
  EXPECT_EQ(home.preview(home.file("linked/words.txt", words)).find("content")->as_string(), words);
}

TEST(FilesPreview, ImagesComeWholeUpToTheirLimit) {
  TreeHome home;
  constexpr std::size_t kOneMiB = 1024 * 1024;
  // All zero bytes and four times the default text cap, yet it comes back whole as an image: the
  // extension, compared in lower case, decides before either text rule applies.
  const json::Value photo = home.preview(home.file("linked/photo.JPG", std::string(kOneMiB, '\0')));
  EXPECT_EQ(photo.find("kind")->as_string(), "image");
  EXPECT_EQ(photo.find("ext")->as_string(), "jpg");
  // Base64 writes four characters for each started group of three bytes: 1048576 bytes make 349526
  // groups and 1398104 characters.
  EXPECT_EQ(photo.find("content")->as_string().size(), (kOneMiB + 2) / 3 * 4);
  EXPECT_EQ(photo.find("content")->as_string().substr(0, 8), "AAAAAAAA");
  EXPECT_EQ(json::write(home.preview(home.file("linked/dot.svg", "<svg/>"))),
            R"({"kind":"image","content":"PHN2Zy8+","truncated":false,"size":6,"ext":"svg"})");

  constexpr std::size_t kNineMiB = 9 * kOneMiB;
  // The 'x' bytes would pass as text, so the binary answer comes from the image size limit. Such
  // an image is neither cut nor refused with an error.
  EXPECT_EQ(json::write(home.preview(home.file("linked/scan.png", std::string(kNineMiB, 'x')))),
            R"({"kind":"binary","content":"","truncated":false,"size":9437184,"ext":"png"})");
}

// On Linux ru_maxrss is in KiB and is a high-water mark that does not fall, so the difference of
// two readings is growth beyond the earlier peak.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(FilesPreview, AHugeFileIsReadOnlyUpToTheCap) {
  TreeHome home;
  constexpr std::uint64_t kFourGiB = 4ULL * 1024 * 1024 * 1024;
  const fs::path huge = home.file("linked/huge.log", "start");
  // Growing the file this way adds a hole that reads as zeros, so the test need not write 4 GiB.
  fs::resize_file(huge, kFourGiB);
  const long before = peak_rss_kib();
  const json::Value p = home.preview(huge, R"(,"maxBytes":10000000)");
  const long grown = peak_rss_kib() - before;
  EXPECT_EQ(p.find("kind")->as_string(), "binary");  // the sparse tail reads as zero bytes
  EXPECT_EQ(static_cast<std::uint64_t>(p.find("size")->as_int()), kFourGiB);
  constexpr long kAllowedGrowthKiB = 64 * 1024;
  EXPECT_LT(grown, kAllowedGrowthKiB);
  // A cap of 5 ends just before the first zero byte, so the same file is now text. Its size does
  // not fit in 32 bits.
  const json::Value head = home.preview(huge, R"(,"maxBytes":5)");
  EXPECT_EQ(json::write(head), R"({"kind":"text","content":"start","truncated":true,"size":4294967296,"ext":"log"})");
}

}  // namespace
}  // namespace corvane::files
