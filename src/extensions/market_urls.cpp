/*
 * Decides which addresses the market may download from and which redirects it may follow.
 * market_hosts builds the lower-cased host table once, and the other functions compare parsed
 * addresses with it. MarketRedirectPolicy combines these tests for each hop of a download. An
 * empty web host or update host matches nothing, so a missing setting closes the rule that depends
 * on it.
 */
#include "extensions/market_urls.h"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>

#include "common/http.h"
#include "common/text.h"

namespace corvane::extensions {
namespace {

namespace urls = boost::urls;

constexpr std::string_view kHttpsDefaultPort = "443";
constexpr std::size_t kReleaseSegments = 6;

bool is_https(const urls::url_view& url) { return url.scheme_id() == urls::scheme::https; }

// The port as compared: empty for none, an empty port and the default one.
std::string_view effective_port(const urls::url_view& url) {
  const std::string_view port = url.has_port() ? std::string_view(url.port()) : std::string_view{};
  return port == kHttpsDefaultPort ? std::string_view{} : port;
}

}  // namespace

MarketHosts market_hosts(const config::OutsideAddresses& addresses) {
  MarketHosts hosts{
      .web_host = common::ascii_lower(addresses.get(config::Outside::MarketWebHost)),
      .content_domain = common::ascii_lower(addresses.get(config::Outside::MarketContentDomain)),
  };
  for (const auto& host : common::split_pins(addresses.get(config::Outside::MarketReleaseHosts))) {
    hosts.release_hosts.push_back(common::ascii_lower(host));
  }
  const std::string& owner = addresses.get(config::Outside::MarketOwner);
  if (!owner.empty()) {
    hosts.official_owners.push_back(common::ascii_lower(owner));
  }
  // If the endpoint does not parse, update_host stays empty; there is then no catalogue address
  // and no address matches the catalogue.
  if (auto endpoint = urls::parse_absolute_uri(addresses.get(config::Outside::UpdateEndpoint))) {
    hosts.update_host = lower_host(*endpoint);
    hosts.update_port = std::string(effective_port(*endpoint));
  }
  return hosts;
}

std::string language_catalogue_url(const MarketHosts& hosts) {
  if (hosts.update_host.empty()) {
    return {};
  }
  std::string url = "https://" + hosts.update_host;
  if (!hosts.update_port.empty()) {
    url += ":" + hosts.update_port;
  }
  return url + std::string(kLanguageCataloguePath);
}

std::string lower_host(const urls::url_view& url) { return common::ascii_lower(url.encoded_host()); }

bool is_code_host_url(const MarketHosts& hosts, const urls::url_view& url) {
  if (!is_https(url) || hosts.web_host.empty()) {
    return false;
  }
  const std::string host = lower_host(url);
  if (host == hosts.web_host) {
    return true;
  }
  // The leading dot keeps the match on a label border: with the domain "c.test", "raw.c.test"
  // passes, but "c.test" and "abc.test" do not.
  const std::string suffix = "." + hosts.content_domain;
  return !hosts.content_domain.empty() && host.size() > suffix.size() && host.ends_with(suffix);
}

std::optional<Release> parse_release_asset_url(const MarketHosts& hosts, const urls::url_view& url) {
  if (!is_https(url) || hosts.web_host.empty() || lower_host(url) != hosts.web_host) {
    return std::nullopt;
  }
  const auto segments = url.encoded_segments();
  // The exact count also protects the copy below, which writes into an array of six. A trailing
  // slash adds an empty seventh segment and is refused.
  if (segments.size() != kReleaseSegments) {
    return std::nullopt;
  }
  std::array<std::string_view, kReleaseSegments> s{};
  std::ranges::transform(segments, s.begin(), [](urls::pct_string_view p) { return std::string_view(p); });
  const auto& [owner, repository, releases, fourth, fifth, asset] = s;
  const bool latest = fourth == "latest" && fifth == "download";
  const bool tagged = fourth == "download" && !fifth.empty();
  if (owner.empty() || repository.empty() || releases != "releases" || !(latest || tagged) || asset.empty()) {
    return std::nullopt;
  }
  std::string lowered_owner = common::ascii_lower(owner);
  if (std::ranges::find(hosts.official_owners, lowered_owner) == hosts.official_owners.end()) {
    return std::nullopt;
  }
  // Tag and asset are left out, so releases/latest/download/a.zip and releases/download/v1/a.zip
  // of one repository compare equal.
  return Release{std::move(lowered_owner), common::ascii_lower(repository)};
}

bool is_allowed_release_redirect(const MarketHosts& hosts, const Release& release, const urls::url_view& next) {
  if (!next.has_authority() || next.encoded_host().empty()) {
    return false;
  }
  const std::string host = lower_host(next);
  if (host == hosts.web_host) {
    // An address that does not parse as a release gives an empty optional, which never equals
    // `release`. On the web host this answer is final, even if that host is also listed among the
    // release hosts.
    return parse_release_asset_url(hosts, next) == release;
  }
  return is_https(next) && std::ranges::find(hosts.release_hosts, host) != hosts.release_hosts.end();
}

bool is_language_catalogue(const MarketHosts& hosts, const urls::url_view& url) {
  return is_https(url) && !hosts.update_host.empty() && lower_host(url) == hosts.update_host &&
         effective_port(url) == hosts.update_port && url.encoded_path() == kLanguageCataloguePath && !url.has_query() &&
         !url.has_fragment();
}

RedirectDecision MarketRedirectPolicy::decide(std::size_t visited,
                                              const std::optional<urls::url_view>& next) const {
  using Kind = RedirectDecision::Kind;
  if (catalogue_) {
    return {Kind::Fail, kCatalogueRedirectText};
  }
  // The first redirect arrives with visited = 1 and the sixth with 6, both within the limit; a
  // seventh arrives with 7 and fails.
  if (visited > kMaxMarketRedirects) {
    return {Kind::Fail, kTooManyRedirectsText};
  }
  // For a release, an unreadable Location fails here; for other downloads it ends as Stop.
  if (release_ && (!next || !is_allowed_release_redirect(hosts_, *release_, *next))) {
    return {Kind::Fail, kLeavesReleaseText};
  }
  // A release redirect must pass this test too, so a release host that is neither the web host nor
  // below the content domain gives Stop.
  if (next && is_code_host_url(hosts_, *next)) {
    return {Kind::Follow, {}};
  }
  return {Kind::Stop, {}};
}

}  // namespace corvane::extensions
