/*
 * Checks the settings built into the program, the parsing of version text, the pixels of the
 * default icon, and the way a stored language choice reaches the browser's command line. The
 * context is generated from the fixture's small table and read back as config, package,
 * permissions and assets. For the language, read_ui_language takes raw text from a folder,
 * accepted_language_tag decides about such text, and browser_arguments appends a tag to the given
 * or default arguments.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "config/embedded_fixture.h"

namespace corvane::config {
namespace {

TEST(ConfigContext, BuiltInValues) {
  auto ctx = generate_context(testing::small_table());
  ASSERT_TRUE(ctx);
  const BuiltInConfig& c = ctx->config;
  EXPECT_EQ(c.product_name, "Corvane");
  EXPECT_EQ(c.identifier, "com.corvane.app");
  // A fatal check, since the next line reads the first window.
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Corvane");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1440, 900, 960, 640));
  EXPECT_EQ(c.csp, kContentSecurityPolicy);
  EXPECT_EQ(c.asset_scope, std::vector<std::string>{"$APPDATA/media/**"});
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(c.updater.windows_install_mode, "quiet");

  const PackageInfo& p = ctx->package;
  EXPECT_EQ(std::tie(p.version.major, p.version.minor, p.version.patch), std::make_tuple(0u, 99u, 0u));
  EXPECT_EQ(p.description, "Corvane \xE2\x80\x94 a local knowledge OS");
  // size() counts bytes: the dash takes three in UTF-8, so 30 characters give 32.
  EXPECT_EQ(p.description.size(), 32u);
  EXPECT_EQ(ctx->permissions.allowed.size(), 98u);
  // The file table is referred to, not copied.
  EXPECT_EQ(ctx->assets.files.data(), testing::small_table().files.data());
}

TEST(ConfigContext, SemverParse) {
  EXPECT_TRUE(parse_semver("0.99.0"));
  EXPECT_TRUE(parse_semver("10.0.3"));
  // Exactly three parts are required, and a leading zero, a sign or a trailing space makes the
  // whole text invalid.
  for (std::string_view bad : {"", "1", "1.2", "1.2.", "1.2.3.4", "01.2.3", "1.-2.3", "a.b.c", "1.2.3 "}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(ConfigContext, DefaultIconIsTheBrandTile) {
  auto icon = default_window_icon();
  auto px = [&](int x, int y) {
    // Pixels lie row by row, four bytes each with alpha last; (3, 0) therefore starts at byte 12.
    std::size_t i = static_cast<std::size_t>((y * kIconSize + x) * 4);
    return std::array<std::uint8_t, 4>{icon[i], icon[i + 1], icon[i + 2], icon[i + 3]};
  };
  int transparent = 0;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      transparent += px(x, y)[3] == 0;
    }
  }
  EXPECT_EQ(transparent, 24);
  EXPECT_EQ(px(0, 0)[3], 0);
  EXPECT_EQ(px(31, 31)[3], 0);
  EXPECT_EQ(px(3, 0), (std::array<std::uint8_t, 4>{0x09, 0x0B, 0x0D, 0xFF}));
  EXPECT_EQ(px(16, 16), (std::array<std::uint8_t, 4>{0x75, 0x57, 0xE8, 0xFF}));
  EXPECT_EQ(px(8, 16), (std::array<std::uint8_t, 4>{0xF3, 0xF0, 0xE8, 0xFF}));
}

TEST(ConfigLanguage, AcceptedTags) {
  // White space around the tag goes first, Unicode spaces included; then exactly "en" becomes
  // "en-US", while "EN" and "en-us" stay as written.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {" fr-CA\n", "fr-CA"},
      {"en", "en-US"},
      {"\r\n\ten\u2003", "en-US"},
      {"EN", "EN"},
      {"en-us", "en-us"},
      {"en-US", "en-US"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},  // 16 bytes
      {"abcdefghijklmnopq", std::nullopt},       // 17 bytes
      {"en_US", std::nullopt},
      {"en US", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"\xEF\xBB\xBF" "en", std::nullopt},  // a byte-order mark is no white space
      {"d\xC3\xA9", std::nullopt},
      {"en\xFF", std::nullopt},
  };
  for (const auto& [content, tag] : cases) {
    SCOPED_TRACE(std::string(content));
    EXPECT_EQ(accepted_language_tag(content), tag ? std::optional<std::string>(*tag) : std::nullopt);
  }
}

TEST(ConfigLanguage, BrowserArguments) {
  EXPECT_EQ(browser_arguments(std::nullopt, "fr-CA"),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --accept-lang=fr-CA");
  EXPECT_EQ(browser_arguments("--foo", "en-US"), "--foo --accept-lang=en-US");
  // An empty string counts as given arguments, so no default steps in and the result starts with
  // the separating space; text that is not UTF-8 does bring the default back.
  EXPECT_EQ(browser_arguments("", "de"), " --accept-lang=de");
  EXPECT_EQ(browser_arguments("bad\xFF", "de"), std::string(kDefaultBrowserArguments) + " --accept-lang=de");
  EXPECT_EQ(kDefaultBrowserArguments.size(), 62u);
}

TEST(ConfigLanguage, ReadsTheFileInTheAppDataFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("corvane-lang-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(read_ui_language(dir), std::nullopt);
  // The temporary stream is closed at the end of the statement, so the text is written out before
  // the next read.
  std::ofstream(dir / "ui-language") << " fr-CA\n";
  EXPECT_EQ(read_ui_language(dir), "fr-CA");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(read_ui_language(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace corvane::config
