/*
 * Builds the JSON object of outside addresses from the configured table. Some entries are copied
 * straight from the table; the others come from the hosts that market_hosts derives from it once.
 * The two catalogue URLs are put together here from the update endpoint's scheme, the update host
 * and port, and a fixed path.
 */
#include "platform/page_addresses.h"

#include <boost/url/parse.hpp>

#include "common/text.h"
#include "extensions/market_urls.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kPluginCataloguePath = "/plugins/index.json";
constexpr std::string_view kThemeCataloguePath = "/themes/index.json";

// A catalogue the page reads itself: on the update server, with the update
// endpoint's own scheme (the tests' server is plain http on loopback).
std::string page_catalogue_url(const config::OutsideAddresses& addresses, const extensions::MarketHosts& hosts,
                               std::string_view path) {
  const auto endpoint = boost::urls::parse_absolute_uri(addresses.get(config::Outside::UpdateEndpoint));
  // An endpoint that does not parse, an empty one included, or a missing host gives "" instead of
  // half a URL.
  if (!endpoint || hosts.update_host.empty()) {
    return {};
  }
  std::string url = common::ascii_lower(endpoint->scheme()) + "://" + hosts.update_host;
  // Port "8080" adds ":8080"; an empty port adds nothing, so no bare colon is left.
  if (!hosts.update_port.empty()) {
    url += ":" + hosts.update_port;
  }
  return url + std::string(path);
}

}  // namespace

json::Value page_addresses(const config::OutsideAddresses& addresses) {
  const auto hosts = extensions::market_hosts(addresses);
  json::Object out;
  out.push_back("issueTracker", json::Value(addresses.get(config::Outside::IssueTrackerUrl)));
  out.push_back("repository", json::Value(addresses.get(config::Outside::RepositoryUrl)));
  out.push_back("pluginApiDocs", json::Value(addresses.get(config::Outside::PluginApiDocsUrl)));
  out.push_back("languageCatalogue", json::Value(extensions::language_catalogue_url(hosts)));
  out.push_back("codeHost", json::Value(hosts.web_host));
  out.push_back("pluginCatalogue", json::Value(page_catalogue_url(addresses, hosts, kPluginCataloguePath)));
  out.push_back("themeCatalogue", json::Value(page_catalogue_url(addresses, hosts, kThemeCataloguePath)));
  // front() on an empty list is undefined behaviour, hence the test first.
  out.push_back("officialOwner", json::Value(hosts.official_owners.empty() ? std::string{} : hosts.official_owners.front()));
  return json::Value(std::move(out));
}

}  // namespace corvane::platform
