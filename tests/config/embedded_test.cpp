/*
 * Checks how a request path becomes an embedded file: the entry served, its content type, its
 * decompressed bytes and, for pages, the security policy with their script hashes. The lookups go
 * through lookup_embedded on the fixture's small table, while read_embedded, embedded_mime and
 * served_policy are called directly to pin down single stages. One test shortens its copy of the
 * table to remove the page that other lookups fall back to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/config.h"
#include "config/embedded_fixture.h"

namespace corvane::config {
namespace {

using testing::kHashA;
using testing::kHashB;
using testing::kHashIntro;
using testing::small_table;

struct LookupCase {
  std::string_view request;
  std::string_view served;
  std::string_view mime;
};

TEST(ConfigEmbedded, LookupRulesAndContentTypes) {
  // A name may be found as it stands, with ".html" added or with "/index.html" added, which is how
  // "/help/intro" and "/docs" succeed. Percent escapes are decoded and doubled slashes merged
  // before the comparison.
  const LookupCase cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},
      {"/assets/index-a1.js", "/assets/index-a1.js", "text/javascript"},
      {"/assets/app.css", "/assets/app.css", "text/css"},
      {"/brand/mark.svg", "/brand/mark.svg", "image/svg+xml"},
      {"/help/plus-menu.webp", "/help/plus-menu.webp", "image/webp"},
      // Exact case: an upper-case folder falls back to the page.
      {"/ASSETS/index-a1.js", "/index.html", "text/html"},
      // No extension: the page, not the image.
      {"/help/plus-menu", "/index.html", "text/html"},
      {"/help/intro", "/help/intro.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/help/intro%2Ehtml", "/help/intro.html", "text/html"},
      {"/assets/app%2ecss", "/assets/app.css", "text/css"},
      {"//assets//app.css", "/assets/app.css", "text/css"},
      // Unknown paths serve the page; its bytes say HTML whatever the name.
      {"/no/such/file.js", "/index.html", "text/html"},
      // A stream that does not decode counts as missing.
      {"/broken.js", "/index.html", "text/html"},
      // Plain text is not a signature: the extension decides, "txt" gives text/html.
      {"/notes.txt", "/notes.txt", "text/html"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    auto file = lookup_embedded(small_table(), c.request);
    // Ends the test at once, because the checks below dereference the result.
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path, c.served);
    EXPECT_EQ(file->mime, c.mime);
    // The policy follows the served name, not the content type: "/notes.txt" is sent as text/html
    // and still has none.
    EXPECT_EQ(file->csp.has_value(), c.served.ends_with(".html"));
  }
}

TEST(ConfigEmbedded, FilesDecompressWhole) {
  auto page = lookup_embedded(small_table(), "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, testing::kIndexHtmlText);
  EXPECT_EQ(read_embedded(small_table(), "/assets/index-a1.js"), "export const a = 1;\n");
  EXPECT_EQ(read_embedded(small_table(), "/broken.js"), std::nullopt);
  // read_embedded wants the stored name with its leading slash and has no page to fall back to.
  EXPECT_EQ(read_embedded(small_table(), "index.html"), std::nullopt);
}

TEST(ConfigEmbedded, NothingWhenEvenThePageIsMissing) {
  EmbeddedTable table = small_table();
  // Narrows the view in this copy of the table; the fixture's own entries stay as they are.
  table.files = table.files.first(3);  // no "/index.html"
  EXPECT_FALSE(lookup_embedded(table, "/missing"));
  EXPECT_TRUE(lookup_embedded(table, "/assets/app.css"));
}

TEST(ConfigEmbedded, SvgIsNamedByExtensionEvenWithHtmlBytes) {
  EXPECT_EQ(embedded_mime("/a.svg", "<html><p>x</p></html>"), "image/svg+xml");
  // A signature at the start of the bytes beats the ".js" extension; in the next check the same
  // tag sits inside a string, so the extension decides.
  EXPECT_EQ(embedded_mime("/a.js", "<html><p>x</p></html>"), "text/html");
  EXPECT_EQ(embedded_mime("/a.js", "const x = '<html>';"), "text/javascript");
  EXPECT_EQ(embedded_mime("/a.json", "{}"), "text/html");
  EXPECT_EQ(embedded_mime("/clip.webm", "\x1a\x45\xdf\xa3 rest"), "video/webm");
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // Searching resumes one byte after a match, so overlapping matches count too: "aa" is found
  // twice in "aaa".
  for (std::size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1)) {
    ++n;
  }
  return n;
}

TEST(ConfigEmbedded, PagePolicyListsEveryScriptHashOnce) {
  auto page = lookup_embedded(small_table(), "/");
  ASSERT_TRUE(page && page->csp);
  EXPECT_EQ(*page->csp,
            "default-src 'self'; script-src 'self' plugin: http://plugin.localhost " + std::string(kHashA) + " " +
                std::string(kHashB) +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: http://asset.localhost; "
                "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* "
                "http://127.0.0.1:* asset:; form-action 'none'; media-src blob:");
  EXPECT_EQ(count(*page->csp, "'sha256-"), 2u);
  EXPECT_EQ(count(*page->csp, kHashIntro), 0u);

  // A page with an entry of its own gets its hashes after the common ones.
  auto intro = lookup_embedded(small_table(), "/help/intro.html");
  ASSERT_TRUE(intro && intro->csp);
  // The semicolon in the searched text proves that the page's own hash closes the script-src list.
  EXPECT_NE(intro->csp->find(std::string(kHashB) + " " + std::string(kHashIntro) + ";"), std::string::npos);
}

TEST(ConfigEmbedded, PolicyAsBuiltIn) {
  EXPECT_EQ(kContentSecurityPolicy.size(), 295u);
  EXPECT_EQ(kContentSecurityPolicy.find("  "), std::string_view::npos);
  // Without hashes only the two media additions differ from the built-in text.
  std::string served = served_policy({});
  std::string expected(kContentSecurityPolicy);
  // "; form-action" directly follows the connect-src list, so the inserted text becomes its last
  // source.
  expected.insert(expected.find("; form-action"), " asset:");
  expected += "; media-src blob:";
  EXPECT_EQ(served, expected);
}

}  // namespace
}  // namespace corvane::config
