/*
 * Checks how theme packs are trusted and how their image and font files are read back as data
 * URLs. Tests register rows through the upsert_plugin_registry command, put files on disk, then
 * compare the text replies of grant_theme_trust and read_theme_asset. Both sides of that work meet
 * in the PluginHome of the fixture, which holds the database and the folders. A row has to be
 * registered before it can be trusted or read, and some tests then change it directly with SQL to
 * reach states such as equal install times.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "extensions/plugin_home_fixture.h"
#include "extensions/plugin_registry.h"
#include "extensions/theme_assets.h"
#include "extensions/theme_pack.h"
#include "files/path_gate.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;
using testing::PluginHome;
using namespace std::string_literals;

// Eight bytes and no NUL among them, so building the string from a plain literal keeps them all.
// The sniffer test drops the last byte to show that seven are not enough.
const std::string kPng = "\x89PNG\r\n\x1a\n";

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before the caller reads them. Binary mode keeps the \r and \n of a signature as written on every
// platform.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// `more` is pasted in raw just before the closing brace, so it must be empty or begin with a
// comma.
std::string theme_manifest(const std::string& id, const std::string& version, const std::string& more) {
  return R"({"id":")" + id + R"(","version":")" + version + R"(","name":"T","apiVersion":"1.29")" + more + "}";
}

struct ThemeAssets : ::testing::Test {
  PluginHome home;

  // Registers (id, version) with `manifest_more` appended to the manifest's
  // members; answers the registry's reply.
  std::string register_row(const std::string& id, const std::string& version, const fs::path& install_path,
                           const std::string& manifest_more) {
    // Registering the same id and version again replaces the stored manifest, which the trust test
    // uses to try many manifests on one row.
    return home.call("upsert_plugin_registry", json::Object{{"pluginId", id},
                                                            {"version", version},
                                                            {"source", "package"},
                                                            {"installPath", install_path.string()},
                                                            {"manifest", theme_manifest(id, version, manifest_more)},
                                                            {"verified", false}});
  }
  // ASSERT_TRUE returns from this helper only; on failure the calling test is marked failed but
  // runs on.
  void set_installed_at(const std::string& id, const std::string& version, std::int64_t at) {
    ASSERT_TRUE(home.db().execute("UPDATE plugin_registry SET installed_at = ?1 WHERE plugin_id = ?2 AND version = ?3",
                                  {at, id, version}));
  }
  // A theme folder inside the plugins folder, registered as `id` 1.0.0.
  fs::path theme(const std::string& id = "glass", const std::string& version = "1.0.0") {
    const fs::path dir = home.versions(id) / version;
    fs::create_directories(dir);
    // The manifest has no "entry", which keeps the row a pure theme. The theme.css it names is not
    // written, and reads of other files work without it.
    register_row(id, version, dir, R"(,"theme":{"mode":"dark"},"styles":["theme.css"])");
    return dir;
  }
  // A read names no version, so the command itself picks among the installed rows of that id.
  std::string read(const std::string& id, const std::string& path) {
    return home.call("read_theme_asset", json::Object{{"pluginId", id}, {"path", path}});
  }
  std::string trust(const std::string& id, const std::string& version) {
    return home.call("grant_theme_trust", json::Object{{"pluginId", id}, {"version", version}});
  }
};

// The expected reply is a JSON string, hence the surrounding quotes. Neither the MIME types nor
// base64 text hold a character that has to be escaped.
std::string data_url(const std::string& mime, const std::string& bytes) {
  return "\"data:" + mime + ";base64," + common::base64_encode(bytes) + "\"";
}

TEST(ThemeAssetSniffer, SignaturesInOrder) {
  // The s suffix takes the literal at its full length; without it the string would end at the
  // first NUL. The result is 4 + 4 + 8 = 16 bytes.
  const std::string riff_webp = std::string("RIFF") + "\x10\0\0\0"s + "WEBPVP8 ";
  struct Case {
    std::string bytes;
    std::optional<std::string> mime;
  };
  // Most signatures stand beside a near miss: three bytes of wOF2, GIF88a between the two real GIF
  // versions, and a RIFF file whose form is WAVE. The WebP case cut to 12 bytes still reads WEBP
  // but is refused, so the bytes after it count too.
  const std::vector<Case> cases = {
      {kPng, "image/png"},
      {kPng.substr(0, 7), std::nullopt},
      {"\xff\xd8", std::nullopt},
      {"\xff\xd8\xff", "image/jpeg"},
      {"wOF", std::nullopt},
      {"wOF2", "font/woff2"},
      {"wOF2x", "font/woff2"},
      {"GIF8", std::nullopt},
      {"GIF89a", "image/gif"},
      {"GIF87a....", "image/gif"},
      {"GIF88a", std::nullopt},
      {riff_webp, "image/webp"},
      {riff_webp.substr(0, 12), std::nullopt},
      {"RIFF\0\0\0\0WAVEfmt "s, std::nullopt},
      {"wOF2 and more bytes", "font/woff2"},
      {"<svg xmlns='x'/>", std::nullopt},
  };
  for (const Case& c : cases) {
    auto mime = sniff_theme_asset_mime(c.bytes);
    EXPECT_EQ(mime ? std::optional<std::string>(*mime) : std::nullopt, c.mime) << c.bytes;
  }
}

TEST_F(ThemeAssets, GrantThemeTrust) {
  // Nothing is written to this folder, because trust is decided from the stored manifest and not
  // from files.
  const fs::path dir = home.versions("t") / "1.0.0";
  struct Case {
    std::string manifest_more;
    std::string answer;  // the error, or "" for a trusted row
  };
  // An entry that is blank or not text does not count as code, while "main.js" does. Styles must
  // be a list with something in it: an empty list, a bare string and a missing member get the same
  // error.
  const std::vector<Case> cases = {
      {R"(,"entry":"   ","styles":["a.css"])", ""},
      {R"(,"entry":7,"styles":["a.css","b.css"])", ""},
      {R"(,"entry":"main.js","styles":["a.css"])",
       "error: this package contains executable code; it needs the install warning"},
      {R"(,"styles":[])", "error: this package declares no stylesheets"},
      {R"(,"styles":"a.css")", "error: this package declares no stylesheets"},
      {"", "error: this package declares no stylesheets"},
  };
  for (const Case& c : cases) {
    // All cases reuse one row, so their order matters: the first two leave it trusted, and the
    // later check for an untrusted row shows that this trust does not outlive the new manifest.
    register_row("t", "1.0.0", dir, c.manifest_more);
    const std::string answer = trust("t", "1.0.0");
    if (c.answer.empty()) {
      EXPECT_NE(answer.find(R"("user_trusted":true)"), std::string::npos) << c.manifest_more << " " << answer;
      // Trusting a theme does not switch it on.
      EXPECT_NE(answer.find(R"("state":"disabled")"), std::string::npos) << answer;
    } else {
      EXPECT_EQ(answer, c.answer) << c.manifest_more;
      EXPECT_FALSE(get_plugin_registry_row(home.db(), "t", "1.0.0")->user_trusted) << c.manifest_more;
    }
  }
  // The version must match exactly, and the id is compared with its case.
  EXPECT_EQ(trust("t", "1.0.1"), "error: plugin is not in the registry");
  EXPECT_EQ(trust("T", "1.0.0"), "error: plugin is not in the registry");
  // Written with SQL so that the row holds JSON cut off in the middle, which the grant then has to
  // parse.
  ASSERT_TRUE(home.db().execute("UPDATE plugin_registry SET manifest = '{\"styles\":' WHERE plugin_id = 't'"));
  // Searching backwards from position 0 can only match at the start, so this is a prefix test and
  // the parser's remaining text is left open.
  EXPECT_EQ(trust("t", "1.0.0").rfind("error: invalid stored manifest: EOF while parsing", 0), 0u);
}

TEST_F(ThemeAssets, ReadsAdmittedFilesBySignature) {
  const fs::path dir = theme();
  const std::string png = kPng + "rest of the image";
  write_bytes(dir / "assets/bg.png", png);
  write_bytes(dir / "assets/BIG.PNG", png);
  // PNG bytes under a .jpg name come back as image/png: the extension only admits the file, and
  // the signature decides the type.
  write_bytes(dir / "assets/disguised.jpg", png);
  write_bytes(dir / "assets/tiny.gif", "GI");
  write_bytes(dir / "assets/font.woff2", "wOF2font");
  write_bytes(dir / "assets/text.webp", "not an image at all");
  write_bytes(dir / "assets/logo.svg", "<svg/>");
  write_bytes(dir / "assets/noext", png);
  // A folder with an admitted extension gets past the name checks and is refused only for not
  // being a plain file.
  fs::create_directories(dir / "assets/folder.png");
  struct Case {
    std::string path;
    std::string answer;
  };
  const std::string unsafe = "error: that is not a path inside the theme";
  // Backslashes count as separators, so both spellings of bg.png give one answer. A ".." is
  // refused even where the result would stay inside the theme, and noext is refused although it
  // holds real PNG bytes.
  const std::vector<Case> cases = {
      {"assets/bg.png", data_url("image/png", png)},
      {"assets\\bg.png", data_url("image/png", png)},
      {"assets/BIG.PNG", data_url("image/png", png)},
      {"assets/disguised.jpg", data_url("image/png", png)},
      {"assets/font.woff2", data_url("font/woff2", "wOF2font")},
      {"assets/tiny.gif", "error: that file is not really an image or font"},
      {"assets/text.webp", "error: that file is not really an image or font"},
      {"/assets/bg.png", unsafe},
      {"assets//bg.png", unsafe},
      {"assets/../bg.png", unsafe},
      {"C:x.png", unsafe},
      {"", unsafe},
      {"assets/noext", "error: that file has no extension"},
      {"assets/logo.svg", "error: a theme can only load png, jpg, webp, gif or woff2 files"},
      {"assets/missing.png", "error: that theme file does not exist"},
      {"assets/folder.png", "error: that theme file is not a plain file under 1.4 MB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read("glass", c.path), c.answer) << c.path;
  }
  EXPECT_EQ(read("other", "assets/bg.png"), "error: that theme is not installed");
}

TEST_F(ThemeAssets, SizeLimitIsInclusive) {
  const fs::path dir = theme();
  // The padding brings the total to exactly kMaxThemeAssetBytes, signature included, so only the
  // one extra byte in over.png separates the two files.
  const std::string at_limit = kPng + std::string(kMaxThemeAssetBytes - kPng.size(), 'x');
  write_bytes(dir / "at.png", at_limit);
  write_bytes(dir / "over.png", at_limit + "x");
  EXPECT_EQ(read("glass", "at.png"), data_url("image/png", at_limit));
  EXPECT_EQ(read("glass", "over.png"), "error: that theme file is not a plain file under 1.4 MB");
}

TEST_F(ThemeAssets, PicksTheNewestInstallAndTheLowerVersionOnATie) {
  for (const std::string version : {"1.0.0", "1.1.0"}) {
    // The version follows the GIF signature in the file itself, so the reply tells which install
    // was read.
    write_bytes(theme("glass", version) / "v.gif", "GIF89a" + version);
  }
  // Both times are set outright, so the result does not depend on when the rows were registered.
  set_installed_at("glass", "1.0.0", 100);
  set_installed_at("glass", "1.1.0", 200);
  EXPECT_EQ(read("glass", "v.gif"), data_url("image/gif", "GIF89a1.1.0"));
  // Both installs now stand at 100 and the lower version wins. Moving 1.0.0 back to 50 below makes
  // 1.1.0 the newest again.
  set_installed_at("glass", "1.1.0", 100);
  EXPECT_EQ(read("glass", "v.gif"), data_url("image/gif", "GIF89a1.0.0"));
  set_installed_at("glass", "1.0.0", 50);
  EXPECT_EQ(read("glass", "v.gif"), data_url("image/gif", "GIF89a1.1.0"));
}

TEST_F(ThemeAssets, ACodePluginIsNotAThemePack) {
  const fs::path dir = home.versions("code") / "1.0.0";
  // The file exists and has a valid signature, so the refusal can only come from the manifest.
  write_bytes(dir / "bg.png", kPng);
  register_row("code", "1.0.0", dir, R"(,"entry":"main.js","theme":"dark")");
  EXPECT_EQ(read("code", "bg.png"), "error: that plugin is not a theme pack");
}

TEST_F(ThemeAssets, StaysInsideTheThemeAndTheGate) {
  const fs::path dir = theme();
  const fs::path outside = home.dir.path() / "outside";
  write_bytes(outside / "secret.png", kPng);
  // The link has a good name and points at a real PNG, so only following it to its target shows
  // that it leaves the theme.
  fs::create_symlink(outside / "secret.png", dir / "leak.png");
  EXPECT_EQ(read("glass", "leak.png"), "error: that path leaves the theme");

  // A row may name any folder; a theme there reads only once the user linked it.
  register_row("home", "1.0.0", outside, R"(,"theme":{},"styles":["a.css"])");
  EXPECT_EQ(read("home", "secret.png"), "error: path is outside every folder you have linked");
  // Linking changes nothing about the row or the file, yet the same read now succeeds. The path is
  // made canonical first, so symlinks in the temporary folder's own path are already resolved.
  ASSERT_TRUE(files::register_linked_path(*home.handle, fs::canonical(outside)));
  EXPECT_EQ(read("home", "secret.png"), data_url("image/png", kPng));

  // Here the row exists but its folder does not, which has a different message from an id with no
  // row at all.
  register_row("gone", "1.0.0", home.dir.path() / "nowhere", R"(,"theme":{},"styles":["a.css"])");
  EXPECT_EQ(read("gone", "a.png"), "error: the theme is not installed");
}

}  // namespace
}  // namespace corvane::extensions
