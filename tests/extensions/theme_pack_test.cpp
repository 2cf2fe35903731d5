/*
 * Runs validate_theme_pack over a table of manifests and package contents and compares the error
 * it gives, or its absence. Each case joins its own files to a small base package, so a row shows
 * only what differs. Paths and sizes are all that vary, since the contents are filler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extensions/theme_pack.h"

namespace corvane::extensions {
namespace {

// An empty argument leaves "styles" out altogether, which differs from "[]", an empty list.
// Anything else is inserted as raw JSON.
json::Value manifest_with(const std::string& styles_json) {
  auto v = json::parse(R"({"id":"t","version":"1","theme":{"name":"T","mode":"dark"})" +
                       (styles_json.empty() ? std::string() : ",\"styles\":" + styles_json) + "}");
  EXPECT_TRUE(v);
  return *v;
}

// Contents are only the letter x, so an accepted .png or .webp shows that this check does not look
// at signatures.
PackageEntry file(std::string path, std::size_t size = 1) { return {std::move(path), std::string(size, 'x')}; }

TEST(ExtensionsThemePack, Cases) {
  const std::vector<PackageEntry> base = {file("plugin.json"), file("theme.css"), file("css/theme.css")};
  struct Case {
    std::string styles;
    std::vector<PackageEntry> extra;
    std::optional<std::string> error;
  };
  std::vector<PackageEntry> fifty_images;
  // Fifty files of 100 bytes make 5,000 bytes, so this case is about the number of files and not
  // their size.
  for (int i = 0; i < 50; ++i) fifty_images.push_back(file("img/" + std::to_string(i) + ".png", 100));
  // css/THEME.CSS passes the extension check but is then reported missing: extensions ignore case,
  // while lookups do not. A backslash is not turned into a slash here, so css\theme.css is not
  // found although css/theme.css is in the base. The size limit covers images and fonts only,
  // which is why notes.md and big.css pass at 2,000,000 bytes, and it is inclusive, as edge.webp
  // shows.
  const Case cases[] = {
      {"", {}, "a theme pack must declare at least one stylesheet"},
      {"[]", {}, "a theme pack must declare at least one stylesheet"},
      {"\"theme.css\"", {}, "a theme pack must declare at least one stylesheet"},
      {"[5]", {}, "a stylesheet path must be text"},
      {"[\"../theme.css\"]", {}, "a theme stylesheet must be a .css file inside the package: ../theme.css"},
      {"[\"theme.scss\"]", {}, "a theme stylesheet must be a .css file inside the package: theme.scss"},
      {"[\"other.css\"]", {}, "a theme stylesheet is missing from the package: other.css"},
      {R"(["css\\theme.css"])", {}, "a theme stylesheet is missing from the package: css\\theme.css"},
      {"[\"theme.css\",\"css/THEME.CSS\"]", {}, "a theme stylesheet is missing from the package: css/THEME.CSS"},
      {"[\"theme.css\"]", {file("background.png", 2'000'000)},
       "a theme asset is too large (over 1.4 MB): background.png"},
      {"[\"theme.css\"]", {file("font.woff2", kMaxThemeAssetBytes + 1)},
       "a theme asset is too large (over 1.4 MB): font.woff2"},
      {"[\"theme.css\"]", {file("notes.md", 2'000'000), file("big.css", 2'000'000)}, std::nullopt},
      {"[\"theme.css\"]", {file("edge.webp", kMaxThemeAssetBytes), file("A.JPEG")}, std::nullopt},
      {"[\"theme.css\"]", {file("readme")}, "a theme pack may only contain styles, images and fonts: readme"},
      {"[\"theme.css\"]", {file("script.js")}, "a theme pack may only contain styles, images and fonts: script.js"},
      {"[\"theme.css\"]", fifty_images, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.styles);
    // A fresh copy for each case keeps one row's extra files out of the next.
    std::vector<PackageEntry> entries = base;
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(validate_theme_pack(manifest_with(c.styles), entries), c.error);
  }
}

}  // namespace
}  // namespace corvane::extensions
