/*
 * Feeds plugin ZIPs to the install command and checks both the answer and what is left on disk.
 * Archives are built in memory, some of them forged, and go through PluginHome, which holds the
 * application-data folder they unpack into. A refused archive must leave no version folder behind;
 * an accepted one must unpack to plain files under a folder such as plugins/demo/versions/1.0.0.
 * Later tests follow the official marks, which depend on the digest of the package bytes and on
 * the command used, and the hashing of packages on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/raw_zip.h"
#include "common/sha256.h"
#include "extensions/plugin_home_fixture.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;
using testing::code_package;
using testing::make_zip;
using testing::manifest;
using testing::PluginHome;
using testing::tree;
using testing::zfile;
using testing::zfolder;
using testing::zlink;

// 10 * 1024 * 1024 bytes. The limit is inclusive: edge.bin below has exactly this size and
// installs, while one byte more is refused.
constexpr std::size_t kEntryLimit = 10'485'760;
// The same answer covers one entry too large, a total too large, and a small declared size that
// hides a large member.
constexpr const char* kSizeLimit = "error: plugin package exceeds the local size limit";
constexpr const char* kUnsafeManifest = "error: plugin.json contains an unsafe id, version or entry path";

// Writes `size` as the uncompressed size of the first (only) member, in its
// local header and in the central directory, as a lying archive would.
void set_declared_size(std::string& zip, std::uint32_t size) {
  // ZIP numbers are little-endian: 100 is written as the hex bytes 64 00 00 00.
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  const std::size_t local = zip.find("PK\x03\x04");
  const std::size_t central = zip.find("PK\x01\x02");
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // Only the uncompressed size is overwritten. The compressed size and the data stay, so the
  // member still inflates to its real length.
  put(local + 22);
  put(central + 24);
}

// Puts the extra items behind a manifest and an entry file, so that a refusal can be traced to the
// extras.
std::string code_with(std::vector<testing::ZipItem> extra, const std::string& id = "demo",
                      const std::string& version = "1.0.0") {
  std::vector<testing::ZipItem> items = {zfile("plugin.json", manifest(id, version)), zfile("main.js")};
  items.insert(items.end(), extra.begin(), extra.end());
  return make_zip(items);
}

// No staging folder and nothing but the plugin's own "versions" folder.
void expect_nothing_written(const PluginHome& home) {
  // Paths are relative to plugins/: demo and demo/versions pass, demo/versions/1.0.0 fails.
  for (const std::string& p : tree(home.app_data() / "plugins")) {
    EXPECT_TRUE(p.find('/') == std::string::npos || p.ends_with("/versions")) << p;
  }
}

// Each test gets a new home. The default id and version of install() match the manifest that
// code_with() writes by default.
struct ExtensionsPluginPackage : ::testing::Test {
  PluginHome home;
  std::string install(const std::string& zip, const std::string& id = "demo", const std::string& version = "1.0.0") {
    return home.install(zip, id, version);
  }
};

TEST_F(ExtensionsPluginPackage, Refusals) {
  std::vector<testing::ZipItem> too_many = {zfile("plugin.json", manifest("demo", "1.0.0")), zfile("main.js")};
  // Two files plus 999 make 1001 entries, one over the limit of 1000.
  for (int i = 0; i < 999; ++i) too_many.push_back(zfile("f" + std::to_string(i)));
  // One byte over the entry limit, but declared as 100 bytes below. A check that went by the
  // headers would let it in, so the refusal shows that the inflated bytes are counted.
  std::string bomb = make_zip({zfile("bomb.js", std::string(kEntryLimit + 1, '\0')),
                               zfile("plugin.json", manifest("demo", "1.0.0")), zfile("main.js")});
  set_declared_size(bomb, 100);  // bomb.js comes first, so its headers are the ones edited
  std::string six;
  {
    std::vector<testing::ZipItem> items = {zfile("plugin.json", manifest("demo", "1.0.0")), zfile("main.js")};
    // Each entry of 10,000,000 bytes stays under 10,485,760, so it takes a limit on the total,
    // here 60,000,000, to refuse this archive.
    for (int i = 0; i < 6; ++i) items.push_back(zfile("big" + std::to_string(i), std::string(10'000'000, '\0')));
    six = make_zip(items);
  }
  // Builds a theme pack. The text in more is raw JSON added after the styles array, so it has to
  // begin with its own comma.
  auto theme = [](const std::string& more, std::vector<testing::ZipItem> extra = {}) {
    std::vector<testing::ZipItem> items = {
        zfile("plugin.json", manifest("demo", "1.0.0", R"("theme":{"name":"T"},"styles":["theme.css"])" + more)),
        zfile("theme.css")};
    items.insert(items.end(), extra.begin(), extra.end());
    return make_zip(items);
  };
  // id and version are what the caller expects, not what the archive says; a mismatch is itself a
  // refusal. Rows leave them out when demo 1.0.0 will do.
  struct Case {
    std::string name;
    std::string zip;
    std::string answer;
    std::string id = "demo";
    std::string version = "1.0.0";
  };
  // Names are compared after backslashes become slashes, so a\b.js followed by a/b.js is a
  // duplicate. The manifest's entry is not converted: src\main.js is looked up as written and not
  // found, though the archive has a file of that name. A manifest inside myplugin/ does not count
  // as root-level. The last row passes the name checks and fails on disk, where a is already a
  // file when a/b.js needs it as a folder, so it also covers the cleanup after writing has begun.
  const std::vector<Case> cases = {
      {"not a zip", "plain text", "error: invalid plugin ZIP: Not a zip archive"},
      {"1001 entries", make_zip(too_many), "error: plugin package has too many entries (max 1000)"},
      {"../x.js", code_with({zfile("../x.js")}), "error: unsafe or duplicate plugin ZIP path: ../x.js"},
      {"/x.js", code_with({zfile("/x.js")}), "error: unsafe or duplicate plugin ZIP path: /x.js"},
      {"a//b.js", code_with({zfile("a//b.js")}), "error: unsafe or duplicate plugin ZIP path: a//b.js"},
      {"C:x.js", code_with({zfile("C:x.js")}), "error: unsafe or duplicate plugin ZIP path: C:x.js"},
      {"a/./b.js", code_with({zfile("a/./b.js")}), "error: unsafe or duplicate plugin ZIP path: a/./b.js"},
      {"backslash then slash", code_with({zfile("a\\b.js"), zfile("a/b.js")}),
       "error: unsafe or duplicate plugin ZIP path: a/b.js"},
      {"entry over 10 MiB", code_with({zfile("big", std::string(kEntryLimit + 1, '\0'))}), kSizeLimit},
      {"six of 10 MB", six, kSizeLimit},
      {"lying size", bomb, kSizeLimit},
      {"no manifest", make_zip({zfile("myplugin/plugin.json", manifest("demo", "1.0.0")), zfile("main.js")}),
       "error: plugin package has no root-level plugin.json"},
      {"empty archive", make_zip({zfolder("only/")}), "error: plugin package has no root-level plugin.json"},
      {"bad json", make_zip({zfile("plugin.json", "{\"id\":")}),
       "error: plugin.json is not valid JSON: EOF while parsing a value at line 1 column 6"},
      {"id 5", make_zip({zfile("plugin.json", R"({"id":5,"version":"1"})")}), "error: plugin.json has no id"},
      {"array", make_zip({zfile("plugin.json", R"(["demo"])")}), "error: plugin.json has no id"},
      {"no version", make_zip({zfile("plugin.json", R"({"id":"demo","version":null})")}),
       "error: plugin.json has no version"},
      {"no entry", make_zip({zfile("plugin.json", R"({"id":"demo","version":"1.0.0","entry":7})")}),
       "error: plugin.json has no entry"},
      {"theme with code", theme(R"(,"entry":"main.js")", {zfile("main.js")}),
       "error: a theme pack cannot contain code (entry)"},
      {"theme script", theme(R"(,"entry":null)", {zfile("script.js")}),
       "error: a theme pack may only contain styles, images and fonts: script.js"},
      {"theme missing sheet", make_zip({zfile("plugin.json", manifest("demo", "1.0.0", R"("theme":{},"styles":["t.css"])"))}),
       "error: a theme stylesheet is missing from the package: t.css"},
      {"entry ./main.js", make_zip({zfile("plugin.json", manifest("demo", "1.0.0", R"("entry":"./main.js")"))}),
       kUnsafeManifest},
      {"id Acme", code_package("Acme", "1.0.0"), kUnsafeManifest, "Acme"},
      {"version 1.0/2", code_package("demo", "1.0/2"), kUnsafeManifest, "demo", "1.0/2"},
      {"version ..", code_package("demo", ".."), kUnsafeManifest, "demo", ".."},
      {"version 1:0", code_package("demo", "1:0"), kUnsafeManifest, "demo", "1:0"},
      {"version empty", code_package("demo", ""), kUnsafeManifest, "demo", ""},
      {"expected id case", code_package("demo", "1.0.0"),
       "error: package plugin.json id demo does not match the signed manifest id Demo", "Demo"},
      {"expected version", code_package("demo", "1.0.0"),
       "error: package plugin.json version 1.0.0 does not match the signed manifest version 1.0.1", "demo", "1.0.1"},
      {"entry with backslash",
       make_zip({zfile("plugin.json", manifest("demo", "1.0.0", R"("entry":"src\\main.js")")), zfile("src\\main.js")}),
       "error: plugin entry is missing from package: src\\main.js"},
      {"entry missing", make_zip({zfile("plugin.json", manifest("demo", "1.0.0"))}),
       "error: plugin entry is missing from package: main.js"},
      {"file under a file", code_with({zfile("a"), zfile("a/b.js")}),
       "error: cannot commit plugin package: Not a directory (os error 20)"},
  };
  // The cases share one home, so leftovers of one would also upset the checks of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install(c.zip, c.id, c.version), c.answer);
    expect_nothing_written(home);
    EXPECT_FALSE(fs::exists(home.versions("demo") / "1.0.0"));
  }
  // Three base64 characters without padding fail at decoding, before there is a ZIP to read.
  EXPECT_EQ(home.call("install_plugin_zip", json::Object{{"packageBase64", "abc"}, {"expectedId", "demo"},
                                                          {"expectedVersion", "1"}}),
            "error: invalid package encoding: Invalid padding");
}

// Archives no ZIP writer makes on purpose: names with control bytes, a local
// header naming another file than the central directory, and members that
// inflate to gigabytes. Each is refused quickly and writes nothing.
TEST_F(ExtensionsPluginPackage, ForgedNamesAndBombsAreRefused) {
  using corvane::testing::bomb_member;
  using corvane::testing::deflated_member;
  using corvane::testing::raw_zip;
  using corvane::testing::RawZipMember;
  const auto package = [](std::vector<RawZipMember> extra) {
    std::vector<RawZipMember> members = {deflated_member("plugin.json", manifest("demo", "1.0.0")),
                                         deflated_member("main.js", "x")};
    members.insert(members.end(), extra.begin(), extra.end());
    return raw_zip(members);
  };
  // The central directory gives an acceptable path while the local header says ../evil.js. Looking
  // at the central name alone would let it through, although that is the name the refusal quotes.
  RawZipMember mismatch = deflated_member("zz/evil.js", "x");
  mismatch.local_name = "../evil.js";
  // Both names are acceptable by themselves here; that they differ is enough for a refusal.
  RawZipMember renamed = deflated_member("a.js", "x");
  renamed.local_name = "b.js";
  const std::string theme = R"("theme":{"name":"T"},"entry":null,"styles":["theme.css"])";
  // 3000 MiB is 3,145,728,000 bytes, which still fits the 32-bit size fields of a ZIP header (at
  // most 4,294,967,295).
  constexpr std::uint32_t kBombMiB = 3000;
  const std::string unsafe = "error: unsafe or duplicate plugin ZIP path: ";
  struct Case {
    std::string name;
    std::string zip;
    std::string answer;
  };
  // Names with NULs are given a length, or they would end at the first NUL: a, three NULs and b.js
  // make 8. The unit separator is a literal of its own because the compiler would read the
  // following b as one more hex digit. Refusals print a control byte as \x and two digits, so a
  // line break shows as \x0a. A backslash in the name has become a slash by then, so it cannot be
  // mistaken for such an escape.
  const std::vector<Case> cases = {
      {"NUL bytes", package({deflated_member(std::string("a\0\0\0b.js", 8), "x")}), unsafe + "a\\x00\\x00\\x00b.js"},
      {"trailing NUL", package({deflated_member(std::string("a.js\0", 5), "x")}), unsafe + "a.js\\x00"},
      {"unit separator", package({deflated_member("a\x1f" "b.js", "x")}), unsafe + "a\\x1fb.js"},
      {"line break", package({deflated_member("a\nb.js", "x")}), unsafe + "a\\x0ab.js"},
      {"DEL", package({deflated_member("a\x7f.js", "x")}), unsafe + "a\\x7f.js"},
      {"backslash kept readable", package({deflated_member("d\\\x01.js", "x")}), unsafe + "d/\\x01.js"},
      {"local ../ behind a central name", package({mismatch}), unsafe + "zz/evil.js"},
      {"local name differs", package({renamed}), unsafe + "a.js"},
      {"code package declaring 3 GB", package({bomb_member("big.js", "", kBombMiB, "")}), kSizeLimit},
      {"theme pack declaring 3 GB",
       raw_zip({deflated_member("plugin.json", manifest("demo", "1.0.0", theme)),
                bomb_member("theme.css", "body{}", kBombMiB, "")}),
       kSizeLimit},
      {"theme pack declaring 100 bytes of 3 GB",
       raw_zip({deflated_member("plugin.json", manifest("demo", "1.0.0", theme)),
                bomb_member("theme.css", "body{}", kBombMiB, "", 100)}),
       kSizeLimit},
  };
  // A refusal reads at most one entry's cap (10 MiB): about 0.1 s of processor
  // time in the sanitizer build, where inflating the whole 3 GB member takes
  // seconds on every try. A machine busy with other tests can make one try
  // slow (its page faults count here too), so the fastest of three counts.
  constexpr int kTries = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at infinity guarantees a first try; the loop ends as soon as one takes under a
    // second.
    double fastest = std::numeric_limits<double>::infinity();
    for (int attempt = 0; attempt < kTries && fastest >= 1.0; ++attempt) {
      // clock() counts the processor time of this process, not elapsed time, so waiting for other
      // programs does not add to it.
      const std::clock_t before = std::clock();
      EXPECT_EQ(install(c.zip), c.answer);
      fastest = std::min(fastest, static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC);
    }
    EXPECT_LT(fastest, 1.0);
    expect_nothing_written(home);
    EXPECT_FALSE(fs::exists(home.versions("demo") / "1.0.0"));
  }
  // The same archive with honest names installs.
  EXPECT_TRUE(install(package({deflated_member("zz/evil.js", "x")})).starts_with("{")) << "control case";
}

TEST_F(ExtensionsPluginPackage, InstallsPlainFilesInAFreshVersionFolder) {
  std::vector<testing::ZipItem> items = {zfile("plugin.json", manifest("demo", "1.0.0")),
                                         zfile("main.js", "export const answer = 42;\n"),
                                         zfolder("../"),
                                         zfolder("assets/"),
                                         zfile("lib\\util.js", "u"),
                                         zlink("escape.js", "/etc/passwd"),
                                         zfile("a b.js", "spaced"),
                                         zfile("edge.bin", std::string(kEntryLimit, 'e'))};
  for (int i = 0; i < 992; ++i) items.push_back(zfile("many/" + std::to_string(i)));  // 1000 entries in all
  const std::string zip = make_zip(items);

  const std::string answer = install(zip);
  const fs::path folder = home.versions("demo") / "1.0.0";
  EXPECT_EQ(answer, json::write(json::Object{{"plugin_id", "demo"},
                                             {"version", "1.0.0"},
                                             {"install_path", folder.string()},
                                             {"manifest", manifest("demo", "1.0.0")}}));
  // The version folder, plugin.json, main.js, lib, lib/util.js, escape.js,
  // "a b.js", edge.bin, many and its 992 files.
  EXPECT_EQ(tree(home.versions("demo")).size(), 9u + 992u);
  // A space in a name is kept; a link is a plain file holding its target.
  std::ifstream spaced(folder / "a b.js");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(spaced), {}), "spaced");
  // symlink_status looks at the name itself. Calling is_regular_file on the path would follow a
  // link to /etc/passwd and pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "escape.js")));
  std::ifstream link(folder / "escape.js");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(link), {}), "/etc/passwd");
  EXPECT_EQ(fs::file_size(folder / "edge.bin"), kEntryLimit);
  EXPECT_TRUE(fs::exists(folder / "lib/util.js"));
  EXPECT_FALSE(fs::exists(folder / "assets"));  // folder entries are not extracted
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_FALSE(S_ISLNK(st.st_mode)) << e.path();
    // The mask 07777 takes in the setuid, setgid and sticky bits, so the comparison also fails if
    // one of those is set.
    EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0755u : 0644u) << e.path();
  }
  // No temporary package copy in the application-data folder.
  for (const auto& e : fs::directory_iterator(home.app_data())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("plugin-install-")) << e.path();
  }

  // Twice: refused, and the first version folder stays as it was.
  EXPECT_EQ(install(code_package("demo", "1.0.0", "other")), "error: plugin version is already installed: demo@1.0.0");
  std::ifstream main(folder / "main.js");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(main), {}), "export const answer = 42;\n");
  EXPECT_EQ(tree(home.versions("demo")).size(), 9u + 992u);
}

TEST_F(ExtensionsPluginPackage, APluginFolderThatIsALinkIsNotWrittenThrough) {
  const fs::path outside = home.dir.path() / "outside";
  // The versions folder already exists behind the link, so an install that followed it would find
  // a place to write.
  fs::create_directories(outside / "versions");
  fs::create_directories(home.app_data() / "plugins");
  fs::create_directory_symlink(outside, home.app_data() / "plugins" / "demo");
  EXPECT_EQ(install(code_package("demo", "1.0.0")),
            "error: cannot create plugin directory: Not a directory (os error 20)");
  EXPECT_EQ(tree(outside), std::vector<std::string>{"versions"});
}

TEST_F(ExtensionsPluginPackage, ThemePackWithoutCodeInstalls) {
  // A null entry counts as no code, which a theme pack requires. The stylesheet is listed by its
  // path inside the package, css/theme.css.
  const std::string zip = make_zip(
      {zfile("plugin.json", manifest("dark", "2.0.0", R"("theme":{"name":"Dark","mode":"dark"},"entry":null,"styles":["css/theme.css"])")),
       zfile("css/theme.css", "body{}"), zfile("img/bg.png", std::string(1000, 'p'))});
  EXPECT_NE(install(zip, "dark", "2.0.0").find("\"plugin_id\":\"dark\""), std::string::npos);
  EXPECT_TRUE(fs::exists(home.versions("dark") / "2.0.0/css/theme.css"));
}

TEST_F(ExtensionsPluginPackage, OfficialMarks) {
  const std::string zip = code_package("demo", "1.0.0");
  const std::string other = code_package("demo", "2.0.0");
  auto* official = home.handle->try_state<app::OfficialInstalls>();
  // Records the digest of these exact bytes as official; the second package is not recorded and
  // serves as the counterexample. The lock lasts just for this statement and is released before
  // the install that follows.
  official->sets.lock()->digests.insert(common::sha256_hex(zip));
  const std::string path = (home.versions("demo") / "1.0.0").string();
  // A mark is tied to id, version and folder together.
  const app::OfficialInstall triple{"demo", "1.0.0", path};
  auto marked = [&] { return official->sets.lock()->installs.contains(triple); };
  auto remove = [&] {
    EXPECT_EQ(home.call("remove_plugin_registry", json::Object{{"pluginId", "demo"}}), "1");
  };
  // Removal works from registry rows, so remove() needs this row to delete the folder and answer
  // 1.
  auto register_version = [&] {
    home.call("upsert_plugin_registry", json::Object{{"pluginId", "demo"}, {"version", "1.0.0"}, {"source", "package"},
                                                     {"installPath", path}, {"manifest", manifest("demo", "1.0.0")},
                                                     {"verified", false}});
  };

  ASSERT_NE(install(zip).find(path), std::string::npos);
  EXPECT_TRUE(marked());
  EXPECT_NE(install(other, "demo", "2.0.0").find("2.0.0"), std::string::npos);
  EXPECT_EQ(official->sets.lock()->installs.size(), 1u);  // unrecorded bytes mark nothing

  // The digest is not consumed: after removal the same bytes are official again.
  register_version();
  remove();
  EXPECT_FALSE(fs::exists(path));
  ASSERT_NE(install(zip).find(path), std::string::npos);
  EXPECT_TRUE(marked());

  // A file picked from disk is never official, and it removes the mark.
  register_version();
  remove();
  const fs::path picked = home.dir.path() / "picked" / "demo.zip";
  fs::create_directories(picked.parent_path());
  std::ofstream(picked, std::ios::binary) << zip;
  // The folder has to be linked first: the same call fails here and succeeds once
  // linked-folders.txt lists the folder.
  EXPECT_EQ(home.call("extract_plugin_zip", json::Object{{"path", picked.string()}}),
            "error: path is outside every folder you have linked");
  // The temporary stream closes at the end of the statement, so the list is written out before the
  // next command runs.
  std::ofstream(home.app_data() / "linked-folders.txt") << picked.parent_path().string() << "\n";
  ASSERT_NE(home.call("extract_plugin_zip", json::Object{{"path", picked.string()}}).find(path), std::string::npos);
  // The bytes and their recorded digest are the same as before, so the command is what decides:
  // extract_plugin_zip leaves this id, version and folder unmarked.
  EXPECT_FALSE(marked());
  EXPECT_TRUE(official->sets.lock()->digests.contains(common::sha256_hex(zip)));
  // A failed install leaves the sets alone.
  official->sets.lock()->installs.insert(triple);
  EXPECT_EQ(install(zip), "error: plugin version is already installed: demo@1.0.0");
  EXPECT_TRUE(marked());
}

TEST_F(ExtensionsPluginPackage, Hash) {
  const fs::path dir = home.dir.path() / "linked";
  fs::create_directories(dir);
  std::ofstream(home.app_data() / "linked-folders.txt") << dir.string() << "\n";
  std::ofstream(dir / "empty.zip").flush();
  // 3,145,735 bytes is not a whole number of blocks, so a reader that works in blocks has to hash
  // a short last one.
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  std::ofstream(dir / "big.zip", std::ios::binary) << big;
  // This is the SHA-256 of zero bytes: an empty file is hashed, not refused.
  EXPECT_EQ(home.call("hash_plugin_package", json::Object{{"path", (dir / "empty.zip").string()}}),
            "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"");
  EXPECT_EQ(home.call("hash_plugin_package", json::Object{{"path", (dir / "big.zip").string()}}),
            "\"" + common::sha256_hex(big) + "\"");
  // The folder itself is linked and still refused, because it is not a file.
  EXPECT_EQ(home.call("hash_plugin_package", json::Object{{"path", dir.string()}}),
            "error: " + dir.string() + " is not a file");
}

}  // namespace
}  // namespace corvane::extensions
