#include "platform/page_addresses.h"

#include "extensions/market_urls.h"

namespace corvane::platform {

json::Value page_addresses(const config::OutsideAddresses& addresses) {
  const auto hosts = extensions::market_hosts(addresses);
  json::Object out;
  out.push_back("issueTracker", json::Value(addresses.get(config::Outside::IssueTrackerUrl)));
  out.push_back("repository", json::Value(addresses.get(config::Outside::RepositoryUrl)));
  out.push_back("pluginApiDocs", json::Value(addresses.get(config::Outside::PluginApiDocsUrl)));
  out.push_back("languageCatalogue", json::Value(extensions::language_catalogue_url(hosts)));
  out.push_back("codeHost", json::Value(hosts.web_host));
  return json::Value(std::move(out));
}

}  // namespace corvane::platform
