/*
 * Checks the responses that serve media files to the page by URL: status, headers, body and byte
 * ranges. AssetHome lays out files inside and beside the media folder, url_of turns their paths
 * into request URLs, and asset_scheme_response answers them. The last test covers the decoding of
 * such a URL path on its own.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "files/asset_scheme.h"
#include "files/path_gate_fixture.h"

namespace corvane::files {
namespace {

namespace fs = std::filesystem;
using testing::GateHome;

// The URL path the page builds: the absolute path, percent-encoded whole.
std::string url_of(const fs::path& p) {
  // The slashes of the path are encoded too, so /tmp/a b.js becomes /%2Ftmp%2Fa%20b.js, with one
  // plain slash in front.
  std::string out = "/";
  // With a signed char, bytes above 127 would be negative, which isalnum does not allow and %02X
  // would print with too many digits.
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

struct AssetHome : GateHome {
  AssetHome() {
    // Ten bytes, each digit equal to its own offset, so the range cases can be read off directly.
    image = file("com.corvane.app/media/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.png", "0123456789");
    nested = file("com.corvane.app/media/sub/deeper/clip.webm", "webm");
    // Lies in the app data folder but next to media, so being near the served folder is not
    // enough.
    outside = file("com.corvane.app/corvane.db", "secret");
  }
  SchemeResponse get(const std::string& url, std::optional<std::string_view> range = std::nullopt) const {
    return asset_scheme_response(*handle, "GET", url, range);
  }
  fs::path image, nested, outside;
};

TEST(FilesAssetScheme, ServesOnlyBelowTheMediaFolder) {
  AssetHome home;
  auto ok = home.get(url_of(home.image));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "0123456789");
  EXPECT_EQ(*ok.header("Content-Type"), "image/png");
  EXPECT_EQ(*ok.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(*ok.header("Access-Control-Expose-Headers"), "Content-Range, Accept-Ranges");

  // Unencoded slashes and a query reach the same file.
  EXPECT_EQ(home.get(home.nested.string() + "?v=2").status, 200);
  EXPECT_EQ(*home.get(url_of(home.nested)).header("Content-Type"), "video/webm");

  // One link leads out of the media folder and the other leads into it from elsewhere; the target
  // decides, giving 403 and 200.
  fs::create_symlink(home.outside, home.app_data() / "media/link.png");
  fs::create_symlink(home.image, home.root() / "into-media.png");
  // Outside the folder a missing file gets 403 just like an existing one, so the status does not
  // reveal which paths exist. A 404 appears only below media, for a missing file or a subfolder;
  // the media folder itself is 403.
  const std::pair<std::string, int> cases[] = {
      {url_of(home.outside), 403},
      {url_of(home.app_data() / "media/../corvane.db"), 403},
      {url_of(home.app_data() / "media/link.png"), 403},  // a symlink out of the folder
      {url_of(home.app_data() / "media"), 403},
      {url_of("/etc/passwd"), 403},
      {url_of("/no/such/file.png"), 403},
      {"", 403},
      {url_of(home.app_data() / "media/missing.png"), 404},
      {url_of(home.app_data() / "media/sub"), 404},
      {url_of(home.root() / "into-media.png"), 200},  // judged by the real path
  };
  for (const auto& [url, status] : cases) {
    SCOPED_TRACE(url);
    auto r = home.get(url);
    EXPECT_EQ(r.status, status);
    EXPECT_NE(r.header("Content-Type"), nullptr);
    if (status == 403) {
      EXPECT_EQ(r.body, "asset path is outside the media folder");
    }
  }
}

TEST(FilesAssetScheme, Ranges) {
  AssetHome home;
  const std::string url = url_of(home.image);
  struct Case {
    std::string_view range;
    int status;
    std::string_view body;
    std::string_view content_range;
  };
  // Of 10 bytes, the suffix -3 starts at 10 - 3 = 7 and gives 7-9, while -30 is cut to the whole
  // file and an end of 100 to 9. A range that selects no byte gets 416 with the total size.
  // Several ranges, a reversed one or another unit are ignored, and the whole file is sent with
  // 200.
  const Case cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=4-", 206, "456789", "bytes 4-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},
      {"bytes=5-2", 200, "0123456789", ""},
      {"items=0-1", 200, "0123456789", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range));
    auto r = home.get(url, c.range);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    const std::string* cr = r.header("Content-Range");
    // An absent header is compared as empty text, so "" in the table means that no Content-Range
    // was sent.
    EXPECT_EQ(cr ? *cr : "", c.content_range);
  }
}

TEST(FilesAssetScheme, Methods) {
  AssetHome home;
  const std::string url = url_of(home.image);
  auto preflight = asset_scheme_response(*home.handle, "OPTIONS", url, std::nullopt);
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(*preflight.header("Access-Control-Allow-Headers"), "Range");
  // HEAD has the status of a GET but an empty body.
  auto head = asset_scheme_response(*home.handle, "HEAD", url, std::nullopt);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(asset_scheme_response(*home.handle, "POST", url, std::nullopt).status, 405);
}

TEST(FilesAssetScheme, WithoutAMediaFolderNothingIsServed) {
  // A plain GateHome, because AssetHome would create the media folder. The file below puts only
  // the app folder in place.
  GateHome home;
  fs::path f = home.file("com.corvane.app/x.png");
  EXPECT_EQ(asset_scheme_response(*home.handle, "GET", url_of(f), std::nullopt).status, 403);
}

TEST(FilesSchemePath, Decoding) {
  // Plain leading slashes collapse to one, but encoded ones are kept, so /%2F%2Ftmp gives //tmp. A
  // query or fragment is cut off, a byte that is not valid UTF-8 becomes U+FFFD, and a percent
  // sign without two hex digits stays as it is.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/%2Ftmp%2Fa%20b.js", "/tmp/a b.js"},
      {"/tmp/a.js?reload=3", "/tmp/a.js"},
      {"///tmp/a.js#x", "/tmp/a.js"},
      {"/%2F%2Ftmp/a.js", "//tmp/a.js"},
      {"/tmp/d%C3%A9j%C3%A0.js", "/tmp/d\xC3\xA9j\xC3\xA0.js"},
      {"/tmp/%FF.js", "/tmp/\xEF\xBF\xBD.js"},
      {"/tmp/100%.js", "/tmp/100%.js"},
      {"", ""},
      {"///", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(decode_scheme_path(in), out) << in;
  }
}

}  // namespace
}  // namespace corvane::files
