/*
 * Downloads an image from a URL on behalf of a plugin and stores it as a media file that the
 * plugin owns. The work runs on the async pool: the plugin's registry row and manifest yield the
 * permitted hosts, then run_hop is called for the first URL and again for each redirect target. A
 * hop checks the URL, resolves the host, tests the addresses and sends one request tied to them.
 * One deadline spans all hops. Lookups run on detached threads, limited by a slot counter that all
 * imports in the process share.
 */
#include "files/media_import.h"

#include <netdb.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/invoke.h"
#include "common/http.h"
#include "common/text.h"
#include "extensions/plugin_names.h"
#include "extensions/plugin_registry_rows.h"
#include "files/media_files.h"

namespace corvane::files::media_import {
namespace {

using Clock = std::chrono::steady_clock;
using Lookup = std::expected<std::vector<Address>, std::string>;

// getaddrinfo merely copies this port into its results, where system_resolve ignores it. The
// resolve pins carry the port of the URL.
constexpr int kLookupPort = 443;
constexpr std::uint16_t kDefaultPort = 443;
constexpr long kFirstSuccess = 200;
constexpr long kLastSuccess = 299;

// Other 3xx codes, such as 300 and 304, are not followed; run_hop reports them as an HTTP error.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Counts the lookup threads alive, so that lookups that hang cannot pile up
// threads without bound.
class LookupSlots {
 public:
  bool acquire_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate form copes with spurious wake-ups and answers with the predicate's last value,
    // so a slot freed right at the deadline is still taken.
    if (!freed_.wait_until(lock, deadline, [this] { return free_ > 0; })) {
      return false;
    }
    --free_;
    return true;
  }
  void release() {
    {
      // The inner block gives up the mutex before the notify, so the woken thread does not have to
      // wait for it. One freed slot can serve one waiter.
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  // Each acquire_until that answered true must be matched by exactly one release, or the limit
  // drifts for the rest of the process.
  int free_ = kMaxLookupThreads;
};

// Lives for the whole process: a lookup thread may outlast every import.
LookupSlots& lookup_slots() {
  // Never deleted: an object with static storage would be destroyed at exit, while a detached
  // thread might still call release on it.
  static auto* slots = new LookupSlots();
  return *slots;
}

std::string timed_out() { return std::string(kTimedOutText); }

// Runs the resolver on a thread of its own and waits for its answer until
// `deadline`; the thread lives on after a wait that ended without one.
Lookup lookup(const ImportNetwork& network, const std::string& host, Clock::time_point deadline) {
  // Waiting for a slot uses up the same deadline as the lookup itself.
  if (!lookup_slots().acquire_until(deadline)) {
    return std::unexpected(timed_out());
  }
  // Shared between this call and the thread: if the wait times out and this call returns, the
  // thread still has a valid promise to fill.
  auto answer = std::make_shared<std::promise<Lookup>>();
  auto future = answer->get_future();
  try {
    // The resolver and the host are copied into the thread because the references may be gone when
    // a slow lookup ends.
    std::thread([resolve = network.resolve, host, answer] {
      try {
        answer->set_value(resolve(host));
      } catch (const std::exception&) {
        // The waiting import sees a broken promise: no answer.
      }
      // The slot comes back when the resolver is done, not when the import stops waiting, so a
      // hanging lookup keeps its slot.
      lookup_slots().release();
    }).detach();
  } catch (const std::system_error& e) {
    // The thread could not be started, so nothing else would give the slot back.
    lookup_slots().release();
    return std::unexpected(std::string(e.what()));
  }
  if (future.wait_until(deadline) != std::future_status::ready) {
    return std::unexpected(timed_out());
  }
  try {
    auto found = future.get();
    if (!found) {
      return std::unexpected(fmt::format("could not resolve {}: {}", host, found.error()));
    }
    return found;
  } catch (const std::future_error&) {
    return std::unexpected(timed_out());
  }
}

Lookup system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(kLookupPort).c_str(), &hints, &found);
  if (rc != 0) {
    return std::unexpected(std::string(::gai_strerror(rc)));
  }
  // Frees the list on each way out, including an exception while `out` grows.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<Address> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      // s_addr is in network byte order, while this constructor takes the number in host order.
      out.emplace_back(boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      boost::asio::ip::address_v6::bytes_type bytes{};
      std::copy_n(in6->sin6_addr.s6_addr, bytes.size(), bytes.begin());
      // The scope id is kept because a link-local address is ambiguous without its interface.
      out.emplace_back(boost::asio::ip::address_v6(bytes, in6->sin6_scope_id));
    }
  }
  return out;
}

// The resolve pins for the host as curl may spell it (with and without a
// trailing dot), all to the accepted addresses.
std::vector<std::string> resolve_pins(const std::string& host, std::uint16_t port,
                                      const std::vector<Address>& addresses) {
  std::string targets;
  for (const auto& a : addresses) {
    if (!targets.empty()) {
      targets += ',';
    }
    // The fields of a pin are separated by colons, so an IPv6 address needs brackets.
    targets += a.is_v6() ? fmt::format("[{}]", a.to_string()) : a.to_string();
  }
  // Host "img.example", port 8443 and addresses A (IPv4) and B (IPv6) give
  // "img.example:8443:A,[B]" and the same with "img.example.".
  return {fmt::format("{}:{}:{}", host, port, targets), fmt::format("{}.:{}:{}", host, port, targets)};
}

std::chrono::milliseconds time_left(Clock::time_point deadline) {
  // Negative once the deadline has passed. The cast cuts off fractions, so 0.4 ms left reads as 0,
  // which run_hop treats as timed out.
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// Steps 1 to 5: the plugin's declared hosts, read under AppState's lock.
std::expected<std::vector<std::string>, std::string> plugin_hosts(app::AppState& state, std::string_view plugin_id) {
  if (!extensions::is_valid_plugin_id(plugin_id)) {
    return std::unexpected(std::string("invalid plugin id"));
  }
  // The lock is let go when this function returns, before any network work and before
  // store_media_file takes it again.
  auto db = state.db.lock();
  auto rows = extensions::list_plugin_registry_rows(**db);
  if (!rows) {
    return std::unexpected(rows.error().to_string());
  }
  const auto row = std::ranges::find_if(*rows, [plugin_id](const extensions::PluginRegistryRow& r) {
    // An inactive plugin, or an active one that is neither verified nor trusted by the user, gets
    // the same error as one that is not installed.
    return r.plugin_id == plugin_id && r.state == "active" && (r.verified || r.user_trusted);
  });
  if (row == rows->end()) {
    return std::unexpected(std::string("plugin is not installed, trusted and active"));
  }
  auto manifest = json::parse(row->manifest);
  if (!manifest) {
    return std::unexpected(fmt::format("invalid stored manifest: {}", manifest.error().to_string()));
  }
  return check_plugin_network_permission(*manifest);
}

// What one hop ended with: the body of a final answer, or the next URL.
struct HopResult {
  std::string body;
  // This field alone tells a redirect from a final answer; an empty `body` does not, as a server
  // may send an empty final one.
  std::optional<boost::urls::url> next;
};

// Steps 9 to 22 for one hop.
std::expected<HopResult, std::string> run_hop(const boost::urls::url& current, int hop,
                                              const std::vector<std::string>& patterns,
                                              const ImportNetwork& network, Clock::time_point deadline) {
  // Runs for each redirect target as well as for the first URL, and before the lookup, so a
  // refused URL causes no DNS query.
  auto host = check_image_url(current, patterns);
  if (!host) {
    return std::unexpected(host.error());
  }
  if (time_left(deadline).count() <= 0) {
    return std::unexpected(timed_out());
  }
  auto addresses = lookup(network, *host, deadline);
  if (!addresses) {
    return std::unexpected(addresses.error());
  }
  if (time_left(deadline).count() <= 0) {
    return std::unexpected(timed_out());
  }
  // An empty list would pass the loop below without a single test and leave the pins without an
  // address.
  if (addresses->empty()) {
    return std::unexpected(fmt::format("{} did not resolve", *host));
  }
  // One refused address fails the whole host, even beside acceptable ones, because all of them go
  // into the pins.
  for (const auto& a : *addresses) {
    if (!network.admits(a)) {
      return std::unexpected(fmt::format("{} resolves to a non-public address ({})", *host, a.to_string()));
    }
  }
  const std::uint16_t port = current.has_port() ? current.port_number() : kDefaultPort;
  const auto left = time_left(deadline);
  if (left.count() <= 0) {
    return std::unexpected(timed_out());
  }
  // Built anew for each hop, since the pins and accepted addresses hold for one host. They tie the
  // connection to the addresses tested above, so a second lookup with another answer cannot
  // redirect it. `left` is positive here and bounds each phase as well as the total.
  auto client = common::HttpClient::make({
      .connect_timeout = left,
      .stall_timeout = left,
      .total_timeout = left,
      .max_body = kMaxImageBytes,
      .extra_ca_file = network.ca_file,
      .connect_to = {},
      .resolve = resolve_pins(*host, port, *addresses),
      .only_addresses =
          [accepted = *addresses](std::string_view text) {
            boost::system::error_code ec;
            const auto a = boost::asio::ip::make_address(text, ec);
            return !ec && std::ranges::find(accepted, a) != accepted.end();
          },
      .user_agent = std::string(kUserAgent),
      .skip_redirect_body = true,
  });
  if (!client) {
    return std::unexpected(client.error());
  }
  auto response = client->send({.method = "GET", .url = std::string(current.buffer())});
  if (!response) {
    if (response.error().too_large) {
      return std::unexpected(std::string(kImageTooLargeText));
    }
    return std::unexpected(fmt::format("image download failed: {}", response.error().message));
  }
  if (is_redirect(response->status)) {
    // `hop` counts from 0, so at this value that many redirects have been followed already. With a
    // limit of 3, hops 0 to 2 may redirect and hop 3 may not.
    if (hop == kMaxRedirects) {
      return std::unexpected(fmt::format("too many redirects (max {})", kMaxRedirects));
    }
    if (!response->location || !common::is_sendable_header_value(*response->location)) {
      return std::unexpected(std::string("redirect without a Location header"));
    }
    auto target = boost::urls::parse_uri_reference(*response->location);
    boost::urls::url next;
    if (target) {
      // A relative target is joined with the current URL: from path /x/y.png, "../z.png" leads to
      // /z.png.
      auto joined = boost::urls::resolve(current, *target, next);
      if (!joined) {
        return std::unexpected(fmt::format("invalid redirect target: {}", joined.error().message()));
      }
    } else {
      return std::unexpected(fmt::format("invalid redirect target: {}", target.error().message()));
    }
    return HopResult{.body = {}, .next = std::move(next)};
  }
  if (response->status < kFirstSuccess || response->status > kLastSuccess) {
    return std::unexpected(fmt::format("image server answered HTTP {}", response->status));
  }
  return HopResult{.body = std::move(response->body), .next = std::nullopt};
}

}  // namespace

ImportNetwork system_network() {
  return {.resolve = &system_resolve, .admits = &is_public_address, .ca_file = {}, .limit = kImportLimit};
}

std::expected<std::string, std::string> import_image_from_url(const app::AppHandle& app, app::AppState& state,
                                                              std::string_view plugin_id, std::string_view url,
                                                              const ImportNetwork& network) {
  auto patterns = plugin_hosts(state, plugin_id);
  if (!patterns) {
    return std::unexpected(patterns.error());
  }
  // The clock starts after the plugin check, so waiting for the database lock there does not
  // shorten the download.
  const auto deadline = Clock::now() + network.limit;
  auto parsed = boost::urls::parse_uri(common::trim(url));
  if (!parsed) {
    return std::unexpected(fmt::format("invalid image URL: {}", parsed.error().message()));
  }
  // An owning copy is needed: `parsed` only views the characters of `url`, and `current` is
  // replaced after each redirect.
  boost::urls::url current(*parsed);
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    auto result = run_hop(current, hop, *patterns, network, deadline);
    if (!result) {
      return std::unexpected(result.error());
    }
    if (result->next) {
      current = std::move(*result->next);
      continue;
    }
    if (result->body.size() > kMaxImageBytes) {
      return std::unexpected(std::string(kImageTooLargeText));
    }
    // Only the body is passed, so neither the URL's ending nor a header sent by the server affects
    // the extension.
    const auto ext = extension_for_content_type(result->body);
    if (!ext) {
      return std::unexpected(std::string("the downloaded file is not a PNG, JPEG, WebP or GIF image"));
    }
    // plugin_hosts has already accepted the id as valid, which store_media_file requires.
    return store_media_file(app, state, plugin_id, result->body, *ext);
  }
  // run_hop turns a redirect on the last hop into an error, so the loop returns first; this line
  // gives the function a value on each path.
  return std::unexpected(fmt::format("too many redirects (max {})", kMaxRedirects));
}

void invoke_plugin_media_import_url(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string plugin_id;
  std::string url;
  if (!d.state("state", state) || !d.arg("pluginId", plugin_id) || !d.arg("url", url)) {
    return d.reject();
  }
  const ImportNetwork* managed = app.try_state<ImportNetwork>();
  // An ImportNetwork registered with the app replaces the system one as a whole: resolver, address
  // rule, CA file and time limit.
  ImportNetwork network = managed != nullptr ? *managed : system_network();
  // The import blocks on lookups and downloads, so it runs on the pool. This function returns
  // before the task ends, so the task owns its strings and network; `app` and `*state` are not
  // copied and must outlive it.
  boost::asio::post(app.async_pool(), [&app, state, plugin_id = std::move(plugin_id), url = std::move(url),
                                       network = std::move(network), done = app::answer_later<std::string>(req)] {
    done(import_image_from_url(app, *state, plugin_id, url, network));
  });
}

}  // namespace corvane::files::media_import
