// The address rules of market downloads: which hosts market_fetch reaches,
// which addresses are official release downloads, and where such a download
// may be redirected. Pure functions of parsed addresses; any thread.
//
// Host names are compared lower-cased (the configured ones are lower-cased
// when the hosts are built); path segments are compared as they appear in the
// address, never percent-decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>

#include "config/outside_addresses.h"

namespace corvane::extensions {

// The hosts of the market, from the table of outside addresses.
struct MarketHosts {
  std::string web_host{};                    // the code host's bare web domain
  std::string content_domain{};              // user-content hosts end with "." + this
  std::vector<std::string> release_hosts{};  // where an official release may redirect
  std::vector<std::string> official_owners{};
  // The update server, whose /languages/index.json is the language catalogue.
  std::string update_host{};
  std::string update_port{};  // empty for the default port
};

MarketHosts market_hosts(const config::OutsideAddresses& addresses);

inline constexpr std::string_view kLanguageCataloguePath = "/languages/index.json";

// The address of the language catalogue: https on the update host and port,
// then kLanguageCataloguePath. Empty when the update endpoint names no host.
std::string language_catalogue_url(const MarketHosts& hosts);

// The release an official download belongs to, both names ASCII-lower-cased.
struct Release {
  std::string owner;
  std::string repository;
  bool operator==(const Release&) const = default;
};

// The host of `url` as compared here: its encoded text, ASCII-lower-cased.
std::string lower_host(const boost::urls::url_view& url);

// https on the web host or on a host below the user-content domain; port,
// path and query do not matter.
bool is_code_host_url(const MarketHosts& hosts, const boost::urls::url_view& url);

// https on the web host with exactly the six path segments
// {owner}/{repo}/releases/latest/download/{asset} or
// {owner}/{repo}/releases/download/{tag}/{asset} (owner, repo, tag and asset
// not empty) and an owner that is official, ASCII case ignored. Query and
// fragment do not matter. None otherwise.
std::optional<Release> parse_release_asset_url(const MarketHosts& hosts, const boost::urls::url_view& url);

// A download of `release` may go on to `next` when `next` is the same release
// on the web host, or an https address on one of the release hosts.
bool is_allowed_release_redirect(const MarketHosts& hosts, const Release& release,
                                 const boost::urls::url_view& next);

// Whether `url` is exactly the language catalogue: https, the update host,
// its port (443 counts as absent), the path "/languages/index.json" byte for
// byte, and neither a query nor a fragment (an empty "?" or "#" counts).
bool is_language_catalogue(const MarketHosts& hosts, const boost::urls::url_view& url);

// What the redirect policy decides for one redirect.
struct RedirectDecision {
  enum class Kind {
    Follow,
    Stop,  // the redirect response is the final response
    Fail,  // `reason` says why
  };
  Kind kind = Kind::Stop;
  std::string_view reason{};
};

inline constexpr std::string_view kCatalogueRedirectText = "language catalogue must not redirect";
inline constexpr std::string_view kTooManyRedirectsText = "too many redirects";
inline constexpr std::string_view kLeavesReleaseText = "redirect leaves the official release";

// At most this many redirects are followed in one request.
inline constexpr std::size_t kMaxMarketRedirects = 6;

// The rules for the redirects of one request: the catalogue is never
// redirected, at most six redirects are followed, a release download stays
// on its release, and only code-host addresses are followed (any other stops
// the request with the redirect as its answer).
class MarketRedirectPolicy {
 public:
  MarketRedirectPolicy(const MarketHosts& hosts, bool catalogue, std::optional<Release> release)
      : hosts_(hosts), catalogue_(catalogue), release_(std::move(release)) {}

  // `visited` counts the addresses requested so far, the first included;
  // `next` is the redirect's absolute address, none when its Location could
  // not be read as one.
  RedirectDecision decide(std::size_t visited, const std::optional<boost::urls::url_view>& next) const;

 private:
  const MarketHosts& hosts_;
  bool catalogue_;
  std::optional<Release> release_;
};

}  // namespace corvane::extensions
