// The market's address rules as pure tables.
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "extensions/market_urls.h"

namespace corvane::extensions {
namespace {

// The hosts come from default outside addresses, with no override set, so the tables can use the
// real names. They are built on the first call and then shared by reference, which the tests only
// read.
const MarketHosts& hosts() {
  static const MarketHosts h = market_hosts(config::OutsideAddresses());
  return h;
}

// The returned view does not own its characters; it points into `text`, which must outlive it. The
// tables pass string literals, so their views stay valid for the whole test. The text must have a
// scheme, as parse_uri rejects relative references.
boost::urls::url_view parsed(std::string_view text) {
  auto u = boost::urls::parse_uri(text);
  EXPECT_TRUE(u) << text;
  return *u;
}

TEST(MarketUrls, CodeHostsAreHttpsOnTheWebHostOrBelowTheContentDomain) {
  const struct {
    std::string_view url;
    bool code_host;
  } cases[] = {
      {"https://github.com/corvane/market/blob/main/index.json", true},
      {"https://GitHub.COM:8443/x?y=1#z", true},
      {"https://raw.githubusercontent.com/a/b/main/c.json", true},
      {"https://objects.githubusercontent.com/x", true},
      {"http://github.com/x", false},
      {"http://raw.githubusercontent.com/x", false},
      {"https://api.github.com/repos", false},
      {"https://www.github.com/", false},
      {"https://githubusercontent.com/x", false},
      {"https://evilgithubusercontent.com/x", false},
      {"https://github.com.evil.org/x", false},
      {"https://github.com@evil.org/x", false},
      {"https://updates.corvane.app/languages/index.json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_code_host_url(hosts(), parsed(c.url)), c.code_host) << c.url;
  }
}

TEST(MarketUrls, ReleaseAssetsInBothFormsOfTheOfficialOwnerOnly) {
  const Release plugin{"corvane", "plugin"};
  // Owner and repository ignore case, but the fixed path words do not, so "Releases" fails. Tag
  // and file must each be one non-empty segment, which rules out "download//p.zip", a trailing
  // slash and "/more". Escapes are not decoded for the match: "corv%61ne" would read as the owner
  // but is refused. Query and fragment are ignored.
  const struct {
    std::string_view url;
    std::optional<Release> release;
  } cases[] = {
      {"https://github.com/corvane/plugin/releases/latest/download/p.zip", plugin},
      {"https://github.com/corvane/plugin/releases/download/v1.2.0/p.zip", plugin},
      {"https://github.com/CORVANE/Plugin/releases/download/v1/p.zip?x=1#f", plugin},
      {"https://github.com/someone/plugin/releases/download/v1/p.zip", std::nullopt},
      {"https://github.com/corvane/plugin/releases/download//p.zip", std::nullopt},
      {"https://github.com/corvane/plugin/releases/download/v1/", std::nullopt},
      {"https://github.com/corvane/plugin/releases/download/p.zip", std::nullopt},
      {"https://github.com/corvane/plugin/releases/download/v1/p.zip/more", std::nullopt},
      {"https://github.com/corvane/plugin/releases/latest/p.zip/x", std::nullopt},
      {"https://github.com/corvane/plugin/Releases/download/v1/p.zip", std::nullopt},
      {"https://github.com/corvane//releases/download/v1/p.zip", std::nullopt},
      {"https://github.com/corv%61ne/plugin/releases/download/v1/p.zip", std::nullopt},
      {"http://github.com/corvane/plugin/releases/download/v1/p.zip", std::nullopt},
      {"https://raw.githubusercontent.com/corvane/plugin/releases/download/v1/p.zip", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_release_asset_url(hosts(), parsed(c.url)), c.release) << c.url;
  }
}

TEST(MarketUrls, AReleaseMayRedirectToItselfOrToTheReleaseHostsOnly) {
  const Release plugin{"corvane", "plugin"};
  // The two asset hosts are accepted with any path. On the web host the target must itself be a
  // release asset of the same repository, though the tag may differ, as v2 shows; the repository's
  // source archive does not qualify. The mailto row names an allowed host only inside a mail
  // address, so it fails.
  const struct {
    std::string_view next;
    bool allowed;
  } cases[] = {
      {"https://objects.githubusercontent.com/github-production-release-asset/1", true},
      {"https://release-assets.githubusercontent.com/x?sig=1", true},
      {"https://github.com/Corvane/PLUGIN/releases/download/v2/p.zip", true},
      {"https://github.com/corvane/other/releases/download/v1/p.zip", false},
      {"https://github.com/corvane/plugin/archive/v1.zip", false},
      {"http://objects.githubusercontent.com/x", false},
      {"https://raw.githubusercontent.com/corvane/plugin/main/p.zip", false},
      {"https://example.org/p.zip", false},
      {"mailto:someone@objects.githubusercontent.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_release_redirect(hosts(), plugin, parsed(c.next)), c.allowed) << c.next;
  }
}

TEST(MarketUrls, TheLanguageCatalogueIsOneExactAddress) {
  // Scheme and host ignore case, and an explicit 443 equals the default port. Everything else is
  // compared as written: a bare "?" or "#" counts as a query or fragment even though it is empty,
  // and "%69ndex.json" fails although it decodes to the same name.
  const struct {
    std::string_view url;
    bool catalogue;
  } cases[] = {
      {"https://updates.corvane.app/languages/index.json", true},
      {"https://UPDATES.Corvane.App/languages/index.json", true},
      {"https://updates.corvane.app:443/languages/index.json", true},
      {"HTTPS://updates.corvane.app/languages/index.json", true},
      {"https://updates.corvane.app:444/languages/index.json", false},
      {"https://updates.corvane.app/languages/index.json?", false},
      {"https://updates.corvane.app/languages/index.json?v=2", false},
      {"https://updates.corvane.app/languages/index.json#", false},
      {"https://updates.corvane.app/languages/index.json#top", false},
      {"https://updates.corvane.app/languages/%69ndex.json", false},
      {"https://updates.corvane.app/languages/index.json/", false},
      {"https://updates.corvane.app//languages/index.json", false},
      {"http://updates.corvane.app/languages/index.json", false},
      {"https://corvane.app/languages/index.json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_language_catalogue(hosts(), parsed(c.url)), c.catalogue) << c.url;
  }
}

TEST(MarketUrls, RedirectPolicyInItsOrder) {
  using Kind = RedirectDecision::Kind;
  const Release plugin{"corvane", "plugin"};
  const auto asset = parsed("https://objects.githubusercontent.com/a");
  const auto raw = parsed("https://raw.githubusercontent.com/a");
  const auto outside = parsed("https://example.org/a");
  // `visited` counts the addresses already requested, so 1 is the first redirect, 6 the last one
  // followed and 7 the first refused. An unsuitable or absent target stops a plain download,
  // leaving the redirect status as the answer, but fails a release. The catalogue fails even on
  // its first redirect to a code host.
  const struct {
    bool catalogue;
    std::optional<Release> release;
    std::size_t visited;
    std::optional<boost::urls::url_view> next;
    Kind kind;
    std::string_view reason;
  } cases[] = {
      {true, std::nullopt, 1, raw, Kind::Fail, kCatalogueRedirectText},
      {false, std::nullopt, 1, raw, Kind::Follow, {}},
      {false, std::nullopt, 6, raw, Kind::Follow, {}},
      {false, std::nullopt, 7, raw, Kind::Fail, kTooManyRedirectsText},
      {false, std::nullopt, 1, outside, Kind::Stop, {}},
      {false, std::nullopt, 1, std::nullopt, Kind::Stop, {}},
      {false, plugin, 1, asset, Kind::Follow, {}},
      {false, plugin, 1, raw, Kind::Fail, kLeavesReleaseText},
      {false, plugin, 1, std::nullopt, Kind::Fail, kLeavesReleaseText},
      {false, plugin, 7, asset, Kind::Fail, kTooManyRedirectsText},
  };
  for (const auto& c : cases) {
    // Each row gets a new policy, so its outcome depends on that row's values alone and not on the
    // rows before it.
    const auto decision = MarketRedirectPolicy(hosts(), c.catalogue, c.release).decide(c.visited, c.next);
    EXPECT_EQ(decision.kind, c.kind) << c.visited << " " << (c.next ? c.next->buffer() : "none");
    // Only a Fail row carries a reason; for Follow and Stop it must be empty.
    EXPECT_EQ(decision.reason, c.reason);
  }
}

}  // namespace
}  // namespace corvane::extensions
