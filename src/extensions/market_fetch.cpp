/*
 * Downloads one address for the market and answers its bytes as Base64. The handler decodes the
 * arguments, builds the settings from the table of outside addresses and calls market_fetch, which
 * checks the address and then sends requests in a loop, asking MarketRedirectPolicy about each
 * redirect that has a Location. The body of an official release download is hashed into the shared
 * OfficialInstalls digests before the answer is returned. Errors met in the loop name the address
 * first asked for, whichever hop failed.
 */
#include "extensions/market_fetch.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <fmt/format.h>

#include "common/base64.h"
#include "common/http.h"
#include "common/http_status.h"
#include "common/sha256.h"

namespace corvane::extensions {
namespace {

namespace urls = boost::urls;

constexpr long kFirstSuccess = 200;
constexpr long kLastSuccess = 299;

bool is_success(long status) { return status >= kFirstSuccess && status <= kLastSuccess; }

// The statuses whose Location names the next address to ask.
bool is_redirect(long status) {
  constexpr long kMovedPermanently = 301;
  constexpr long kFound = 302;
  constexpr long kSeeOther = 303;
  constexpr long kTemporaryRedirect = 307;
  constexpr long kPermanentRedirect = 308;
  // Other 3xx statuses, such as 300 or 304, are not followed and end as a failed status even with
  // a Location.
  return status == kMovedPermanently || status == kFound || status == kSeeOther ||
         status == kTemporaryRedirect || status == kPermanentRedirect;
}

std::string returned(const std::string& url, long status) {
  return fmt::format("{} returned {} {}", url, status, common::http_reason_phrase(status));
}

std::string too_large(const std::string& url) { return fmt::format("{} is larger than the byte limit", url); }

// The absolute address a redirect's Location names, resolved against the
// address that answered; none when it is not a URI reference.
std::optional<urls::url> redirect_target(const urls::url& current, const std::string& location) {
  auto reference = urls::parse_uri_reference(location);
  if (!reference) {
    return std::nullopt;
  }
  urls::url next;
  if (!urls::resolve(current, *reference, next)) {
    return std::nullopt;
  }
  return next;
}

// Turns a failed request into the command's text.
std::string failure_text(const std::string& url, const common::HttpError& error) {
  // This test comes first so that a 404 whose body breaks off or exceeds the limit is still
  // reported as the 404. With status 0 or a 2xx, the cases below decide.
  if (error.status != 0 && !is_success(error.status) && error.stage == common::HttpError::Stage::Body) {
    return returned(url, error.status);
  }
  if (error.too_large) {
    return too_large(url);
  }
  if (error.stage == common::HttpError::Stage::Body) {
    return fmt::format("could not read {}: {}", url, error.message);
  }
  return fmt::format("could not fetch {}: {}", url, error.message);
}

const config::OutsideAddresses& addresses_of(const app::AppHandle& app) {
  if (const auto* managed = app.try_state<config::OutsideAddresses>()) {
    return *managed;
  }
  // Read from the environment once, on the first call that finds no managed table; later changes
  // to the environment are not seen. Being static, it can be returned by reference.
  static const config::OutsideAddresses from_environment = config::OutsideAddresses::from_environment();
  return from_environment;
}

void invoke_market_fetch(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::OfficialInstalls* official = nullptr;
  std::string url;
  std::uint64_t max_bytes = 0;
  if (!d.state("officialInstalls", official) || !d.arg("url", url) || !d.arg("maxBytes", max_bytes)) {
    return d.reject();
  }
  app::answer(req, market_fetch(market_fetch_settings(app), *official, url, max_bytes));
}

}  // namespace

MarketFetchSettings market_fetch_settings(const app::AppHandle& app) {
  const auto& addresses = addresses_of(app);
  return {
      .hosts = market_hosts(addresses),
      .extra_ca_file = addresses.get(config::Outside::CaFile),
      .connect_to = common::split_pins(addresses.get(config::Outside::HttpConnectTo)),
  };
}

void record_official_download(std::set<std::string>& digests, const MarketHosts& hosts, std::string_view url,
                              std::string_view body) {
  auto parsed = urls::parse_uri(url);
  if (parsed && parse_release_asset_url(hosts, *parsed)) {
    // The hash covers the raw bytes, not their Base64 text. The digests form a set, so downloading
    // the same bytes again adds nothing.
    digests.insert(common::sha256_hex(body));
  }
}

app::CommandResult<std::string> market_fetch(const MarketFetchSettings& settings, app::OfficialInstalls& official,
                                             const std::string& url, std::uint64_t max_bytes) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) {
    return std::unexpected(fmt::format("invalid url: {}", parsed.error().message()));
  }
  const bool catalogue = is_language_catalogue(settings.hosts, *parsed);
  if (!catalogue && !is_code_host_url(settings.hosts, *parsed)) {
    const std::string host = lower_host(*parsed);
    return std::unexpected(fmt::format("market_fetch will not fetch from {}", host.empty() ? "that host" : host));
  }
  // The policy keeps a reference to settings.hosts, which therefore has to outlive it. The release
  // is empty for an address that is not an official download, and the policy then skips its
  // release check.
  const MarketRedirectPolicy policy(settings.hosts, catalogue, parse_release_asset_url(settings.hosts, *parsed));
  // One client serves all hops, and its time limit applies to each request: with the 60-second
  // default, a first request and six redirects may take up to 420 seconds.
  auto client = common::HttpClient::make({
      .total_timeout = settings.request_timeout,
      .max_body = static_cast<std::size_t>(max_bytes),
      .extra_ca_file = settings.extra_ca_file,
      .connect_to = settings.connect_to,
      .skip_redirect_body = true,
  });
  if (!client) {
    return std::unexpected(client.error());
  }

  urls::url current(*parsed);
  std::size_t visited = 1;
  while (true) {
    auto response = client->send({.url = std::string(current.buffer())});
    if (!response) {
      return std::unexpected(failure_text(url, response.error()));
    }
    if (is_redirect(response->status) && response->location) {
      const auto next = redirect_target(current, *response->location);
      // The view passed here points into `next`, which lives until the end of this loop pass.
      const auto decision =
          policy.decide(visited, next ? std::optional<urls::url_view>(*next) : std::nullopt);
      if (decision.kind == RedirectDecision::Kind::Fail) {
        return std::unexpected(fmt::format("could not fetch {}: {}", url, decision.reason));
      }
      // A Stop decision falls through to the status check, so a redirect to a foreign host is
      // answered as, for example, "{url} returned 302 Found".
      if (decision.kind == RedirectDecision::Kind::Follow) {
        current = *next;
        ++visited;
        continue;
      }
    }
    if (!is_success(response->status)) {
      return std::unexpected(returned(url, response->status));
    }
    if (response->body.size() > max_bytes) {
      return std::unexpected(too_large(url));
    }
    {
      auto sets = official.sets.lock();
      // The address first asked for decides whether the download is official, not the host that
      // finally served the body. The lock is released before the body is encoded.
      record_official_download(sets->digests, settings.hosts, url, response->body);
    }
    return common::base64_encode(response->body);
  }
}

std::span<const app::CommandEntry> market_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"market_fetch", K::Async, &invoke_market_fetch},
  };
  return kEntries;
}

}  // namespace corvane::extensions
