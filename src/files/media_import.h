// Bringing an image from the web into the media folder for a plugin: the
// plugin's standing and declared hosts, the URL rules, a name lookup of our
// own with a public-address policy, redirects followed by hand (each target
// checked like the first URL), a 15-second limit for the whole import and a
// 20 MiB cap on the body.
//
// The pure rules are separate functions so they can be tested on their own.
// Errors are the texts the page receives.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/url/url_view.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/request.h"
#include "app/states.h"
#include "common/json.h"

namespace corvane::files::media_import {

using Address = boost::asio::ip::address;

inline constexpr int kMaxRedirects = 3;
inline constexpr std::chrono::seconds kImportLimit{15};
inline constexpr std::string_view kUserAgent = "Corvane/0.99.0";
inline constexpr std::string_view kTimedOutText = "image download timed out (15 s)";
// Lookup threads that may be alive at once; a lookup that hangs keeps its
// thread until the resolver returns.
inline constexpr int kMaxLookupThreads = 16;

// What the import reaches the network through. The program always uses
// system_network(); tests substitute a resolver, a policy that also admits
// loopback, their own CA and a shorter limit.
struct ImportNetwork {
  // The addresses of `host` in resolver order, or the resolver's error text.
  // Runs on a thread of its own and may block.
  std::function<std::expected<std::vector<Address>, std::string>(const std::string& host)> resolve;
  // Whether a resolved address may be connected to.
  std::function<bool(const Address&)> admits;
  // A PEM file of one more trusted CA; empty for the system's CAs only.
  std::string ca_file;
  // The time the whole import may take.
  std::chrono::milliseconds limit{kImportLimit};
};

// The system resolver (getaddrinfo for port 443), is_public_address, the
// system's CAs and 15 seconds.
ImportNetwork system_network();

// `pattern` already trimmed and lower-cased: an optional "*." and then a
// domain name of at least two labels, at most 253 characters, each label 1 to
// 63 of a-z 0-9 "-" not beginning or ending with "-", the last label not all
// digits.
bool is_valid_host_pattern(std::string_view pattern);

// Whether `host` (lower case, no trailing dot) matches any of `patterns` as
// declared (each trimmed and lower-cased first; invalid ones match nothing).
// "*.suffix" matches hosts ending in ".suffix", not "suffix" itself.
bool host_is_declared(std::string_view host, const std::vector<std::string>& patterns);

// False for the private, loopback, link-local, documentation, shared,
// multicast and reserved ranges of either family; an IPv4-mapped IPv6
// address is judged by its IPv4 address.
bool is_public_address(const Address& address);

// "png", "jpg", "gif" or "webp" by the leading bytes; none otherwise.
std::optional<std::string_view> extension_for_content_type(std::string_view bytes);

// The string elements of the manifest's `networkHosts` after checking its
// `permissions` hold "network" and "media.write". Errors: "plugin lacks
// permission {p}", "plugin declares no networkHosts".
std::expected<std::vector<std::string>, std::string> check_plugin_network_permission(const json::Value& manifest);

// The URL's host text (lower case, trailing dots removed) when the URL is
// https, carries no credentials, names a domain host and that host is
// declared. Errors: the rule's text, in that order.
std::expected<std::string, std::string> check_image_url(const boost::urls::url_view& url,
                                                        const std::vector<std::string>& patterns);

// Fetches `url` for plugin `plugin_id` and stores it through store_media_file;
// answers the media reference. Takes AppState's lock (even when poisoned) only
// to read the plugin's standing. Blocks the calling thread for at most about
// the network's limit; call it from a pool thread.
std::expected<std::string, std::string> import_image_from_url(const app::AppHandle& app, app::AppState& state,
                                                              std::string_view plugin_id, std::string_view url,
                                                              const ImportNetwork& network);

// The command's adapter: decodes `pluginId` and `url` and runs the import on
// the asynchronous pool with the managed ImportNetwork (system_network() when
// none is managed).
void invoke_plugin_media_import_url(app::AppHandle& app, app::Request& req);

}  // namespace corvane::files::media_import
