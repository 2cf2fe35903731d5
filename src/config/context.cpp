/*
 * Assembles the application context from built-in constants. The version text is parsed first,
 * since that is the only step that can report an error; the configuration, package details and a
 * fresh permission table are then put together, while the embedded files and the icon are only
 * referred to.
 */
#include <charconv>

#include "config/config.h"
#include "config/outside_addresses.h"
#include "config/version.h"

namespace corvane::config {
namespace {

constexpr std::string_view kVersion = kAppVersion;


BuiltInConfig build_config() {
  BuiltInConfig c;
  c.product_name = "Corvane";
  c.main_binary_name = "CorvaneApp";
  c.version = std::string(kVersion);
  c.identifier = "com.corvane.app";
  c.windows.push_back(WindowConfig{std::string(kMainWindowLabel), "Corvane", "index.html", 1440, 900, 960, 640});
  c.csp = std::string(kContentSecurityPolicy);
  c.asset_scope = {"$APPDATA/media/**"};
  c.frontend_dist = "../dist-test-host";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  c.updater.endpoints = {std::string(kDefaultUpdateEndpoint)};
  c.updater.pubkey = std::string(kDefaultUpdatePubkey);
  c.updater.windows_install_mode = "quiet";
  return c;
}

bool parse_number(std::string_view text, unsigned& out) {
  // Refuses "" and leading zeros such as "01", but accepts "0" itself.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) {
    return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Parsing must consume the whole text, so "3-beta" fails, as does a number too large for
  // unsigned.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  std::size_t a = text.find('.');
  // A missing first dot carries npos into `b`, so one test covers both dots.
  std::size_t b = a == std::string_view::npos ? a : text.find('.', a + 1);
  if (b == std::string_view::npos) {
    return std::nullopt;
  }
  SemVer v;
  if (!parse_number(text.substr(0, a), v.major) || !parse_number(text.substr(a + 1, b - a - 1), v.minor) ||
      !parse_number(text.substr(b + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

std::expected<AppContext, std::string> generate_context(const EmbeddedTable& assets) {
  std::optional<SemVer> version = parse_semver(kVersion);
  if (!version) {
    return std::unexpected(std::string("the built-in version is not a semantic version"));
  }
  return AppContext{
      .config = build_config(),
      .assets = assets,
      .package = PackageInfo{"Corvane", *version, "you", "Corvane \u2014 a local knowledge OS", "corvane"},
      .permissions = build_permission_table(),
      .icon = default_window_icon(),
  };
}

}  // namespace corvane::config
