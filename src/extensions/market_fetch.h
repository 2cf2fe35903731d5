// market_fetch: one download for the page's market, under the market's
// address rules (market_urls.h), a byte limit and a time limit, answered as
// Base64. The body of an official release download leaves its SHA-256 in
// OfficialInstalls, so that installing exactly those bytes makes an official
// install.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "extensions/market_urls.h"

namespace corvane::extensions {

inline constexpr std::chrono::seconds kMarketRequestTimeout{60};

struct MarketFetchSettings {
  MarketHosts hosts;
  // Each request (connecting, the answer's head and its body) must end within this.
  std::chrono::milliseconds request_timeout = kMarketRequestTimeout;
  std::string extra_ca_file{};         // tests: one more trusted CA
  std::vector<std::string> connect_to{};  // tests: pins to loopback servers
};

// The settings of the table of outside addresses that `app` manages (or of
// the environment when it manages none).
MarketFetchSettings market_fetch_settings(const app::AppHandle& app);

// Records the lower-case hex SHA-256 of `body` in `digests` when `url` parses
// as an official release download; does nothing for any other address.
// REQUIRES: the caller holds OfficialInstalls' lock.
void record_official_download(std::set<std::string>& digests, const MarketHosts& hosts, std::string_view url,
                              std::string_view body);

// Downloads `url` and answers its body in Base64 (standard alphabet, "="
// padding). Errors, with {url} as passed:
//   "invalid url: {e}"                            not an absolute URL
//   "market_fetch will not fetch from {host}"     not the language catalogue
//                                                 nor a code-host https address
//                                                 ("that host" without a host)
//   "could not fetch {url}: {e}"                  no answer, a time-out before
//                                                 it, or a refused redirect
//                                                 ({e} the policy's reason)
//   "{url} returned {code} {reason}"              a final status outside 2xx,
//                                                 with the standard phrase
//   "{url} is larger than the byte limit"         a declared or received body
//                                                 above max_bytes
//   "could not read {url}: {e}"                   the body broke off or ran
//                                                 past the time limit
// Takes OfficialInstalls only after the body is complete. Blocks the calling
// thread for the whole download; any thread.
app::CommandResult<std::string> market_fetch(const MarketFetchSettings& settings, app::OfficialInstalls& official,
                                             const std::string& url, std::uint64_t max_bytes);

std::span<const app::CommandEntry> market_commands();

}  // namespace corvane::extensions
