/*
 * Lists the calendars of a connected provider and gives them short hashed keys that can be turned
 * back into identifiers while the process runs. calendar_list_sources runs the chain: the sharing
 * gate, list_calendars for the raw items, remember_sources to fill the key map, then
 * calendar_from_list_item for the records handed out. Requests run through read_all_pages, where
 * provider_error judges an answer and next_page picks the following address. The key map is shared
 * by all callers and starts empty, so resolve_sources matches a key only after remember_sources
 * has stored it, and until forget_sources drops the provider's entries.
 */
#include "calendar/calendar_sources.h"

#include <boost/url/parse.hpp>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "calendar/calendar_item_members.h"
#include "common/form_encoding.h"
#include "common/sha256.h"
#include "common/text.h"
#include "config/outside_addresses.h"
#include "files/path_gate.h"
#include "sync/cloud_oauth.h"

namespace corvane::calendar {
namespace {

using internal::bool_member;
using internal::member;
using internal::string_member;

// 8 bytes make 16 hex digits. Another length would change the keys, and those already stored by
// the page would no longer match.
constexpr std::size_t kKeyDigestBytes = 8;
constexpr long kFirstSuccess = 200;
constexpr long kLastSuccess = 299;
constexpr std::uint16_t kHttpsPort = 443;
constexpr std::uint16_t kHttpPort = 80;
constexpr std::string_view kGoogleListPath = "/calendar/v3/users/me/calendarList";
constexpr std::string_view kOutlookListPath = "/v1.0/me/calendars";

// The source-key map: (provider, key) → provider calendar identifier.
struct SourceKeyMap {
  std::mutex mutex;
  std::map<std::pair<Provider, std::string>, std::string, std::less<>> entries;  // guarded by mutex
};

SourceKeyMap& source_keys() {
  static SourceKeyMap map;
  return map;
}

std::string_view service_name(Provider provider) {
  return provider == Provider::Google ? "Google Calendar" : "Outlook Calendar";
}

// The member of an answer that holds the page's elements; read_all_pages uses it for whatever list
// it is asked to read.
std::string_view list_member(Provider provider) { return provider == Provider::Google ? "items" : "value"; }

// The message of a refusal, in the order the page's error texts rely on.
std::string refusal_message(const std::string& body, long status) {
  // The search stops at the first string found, even an empty one: an error object with an empty
  // message and a code "X" ends as the status digits, not as "X".
  std::string message;
  if (auto parsed = json::parse(body)) {
    const json::Value* error = member(&*parsed, "error");
    const std::string* code = string_member(error, "code");
    if (const std::string* error_message = string_member(error, "message")) {
      message = *error_message;
    } else if (const std::string* description = string_member(&*parsed, "error_description")) {
      message = *description;
    } else if (code != nullptr) {
      message = *code;
    } else {
      message = common::trim(body);
    }
  } else {
    // A body that is not JSON, such as a proxy's HTML page, is passed on as text.
    message = common::trim(body);
  }
  if (message.empty()) {
    message = fmt::format("{:03}", status);
  }
  return message;
}

// Two origins are equal only when scheme, host and port all match, which next_page relies on.
struct Origin {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  // Takes only full addresses with a scheme and without a fragment; a relative link therefore has
  // no origin and is not followed.
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority()) {
    return std::nullopt;
  }
  // Scheme and host ignore case, so both are lowered before the comparison.
  Origin origin{common::ascii_lower(parsed->scheme()), common::ascii_lower(parsed->encoded_host()), 0};
  if (parsed->has_port()) {
    // A colon with no digits after it counts as having a port, and such an address is refused
    // rather than given the default.
    if (parsed->port().empty()) {
      return std::nullopt;
    }
    origin.port = parsed->port_number();
  } else if (origin.scheme == "https") {
    // Filling in the default makes an https address without a port equal to the same one with
    // ":443". A scheme other than http and https keeps port 0.
    origin.port = kHttpsPort;
  } else if (origin.scheme == "http") {
    origin.port = kHttpPort;
  }
  return origin;
}

// Where the next page is, or none when this was the last one that may be
// read. Graph's link is followed only on the configured Graph origin, so the
// bearer token never goes to another host.
std::optional<std::string> next_page(const app::AppHandle& app, Provider provider, const std::string& first_url,
                                     const json::Value& page) {
  if (provider == Provider::Google) {
    const std::string* token = string_member(&page, "nextPageToken");
    if (token == nullptr) {
      return std::nullopt;
    }
    // The token is added to the first address, not the previous page's, so a request never piles
    // up several pageToken fields. An address without a query gets "?pageToken=...", one that has
    // a query gets "&pageToken=...".
    const char joint = first_url.find('?') == std::string::npos ? '?' : '&';
    return fmt::format("{}{}pageToken={}", first_url, joint, common::form_encode(*token));
  }
  const std::string* link = string_member(&page, "@odata.nextLink");
  if (link == nullptr) {
    return std::nullopt;
  }
  const auto allowed = origin_of(calendar_api_base(app, provider));
  const auto target = origin_of(*link);
  // A link to another origin ends the list as if this were the last page: the caller gets the
  // items read so far and no error.
  if (!allowed || !target || *allowed != *target) {
    return std::nullopt;
  }
  return *link;
}

}  // namespace

json::Value CalendarSource::to_json() const {
  // An absent value is written as null, so the page finds all four members in each record.
  return json::Object{{"id", json::Value(id)},
                      {"name", json::Value(name)},
                      {"primary", primary ? json::Value(*primary) : json::Value(nullptr)},
                      {"color", color ? json::Value(*color) : json::Value(nullptr)}};
}

std::string source_key(Provider provider, std::string_view calendar_id) {
  // The provider is part of the hashed text, so the same identifier under two providers gives two
  // different keys.
  const auto digest = common::sha256(fmt::format("{}:{}", provider_text(provider), calendar_id));
  return "cal_" + common::to_hex(std::span(digest).first(kKeyDigestBytes));
}

std::string calendar_api_base(const app::AppHandle& app, Provider provider) {
  const config::OutsideAddresses addresses = sync::sign_in_addresses(app);
  std::string base =
      addresses.get(provider == Provider::Google ? config::Outside::GoogleCalendarApi : config::Outside::MicrosoftGraphApi);
  // The path constants begin with "/", so a base ending in one or more slashes would give a
  // doubled slash in the address.
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  return base;
}

// Despite its name it handles successful answers too and returns their JSON. The body is moved out
// of the response, so the caller cannot read it afterwards.
app::CommandResult<json::Value> provider_error(common::HttpResponse&& response, Provider provider,
                                               std::string_view action) {
  // Only the body is moved from; the status read below is still intact.
  const std::string body = files::lossy_utf8_reusing(std::move(response.body));
  if (response.status >= kFirstSuccess && response.status <= kLastSuccess) {
    auto parsed = json::parse(body);
    if (!parsed) {
      return std::unexpected(fmt::format("{} returned an invalid JSON response", action));
    }
    return std::move(*parsed);
  }
  return std::unexpected(fmt::format("{} could not {} (HTTP {}): {}", service_name(provider), action, response.status,
                                     refusal_message(body, response.status)));
}

// An error on any page fails the whole call and drops the items gathered before it. The same token
// serves all pages and is not renewed between them.
app::CommandResult<json::Array> read_all_pages(const app::AppHandle& app, const common::HttpClient& client,
                                               Provider provider, const std::string& first_url,
                                               const std::string& token, std::string_view action) {
  json::Array items;
  std::string url = first_url;
  for (std::size_t page = 0; page < kMaxCalendarPages; ++page) {
    common::HttpRequest request{.url = url, .headers = {{"Authorization", "Bearer " + token}}};
    auto response = client.send(request);
    if (!response) {
      return std::unexpected(std::move(response.error().message));
    }
    auto answer = provider_error(std::move(*response), provider, action);
    if (!answer) {
      return std::unexpected(std::move(answer.error()));
    }
    // An answer that is not an object, or lacks the list, adds nothing but is no error; a next
    // page is still looked for.
    if (json::Value* list = answer->is_object() ? answer->as_object().find(list_member(provider)) : nullptr;
        list != nullptr && list->is_array()) {
      for (auto& item : list->as_array()) {
        // Only the list's elements are moved out of the answer. The members that name the next
        // page stay whole for next_page below.
        items.push_back(std::move(item));
      }
    }
    auto next = next_page(app, provider, first_url, *answer);
    if (!next) {
      return items;
    }
    url = std::move(*next);
  }
  // The last page read still named a next one: the answer is incomplete.
  std::fprintf(stderr, "%s\n",
               fmt::format("{} {}: the list was cut at {} pages ({})", service_name(provider), action,
                           kMaxCalendarPages, first_url)
                   .c_str());
  return items;
}

// access_token comes first and may itself send a refresh request, so this can block even before
// the listing starts.
app::CommandResult<json::Array> list_calendars(const app::AppHandle& app, Provider provider) {
  auto token = access_token(app, provider);
  if (!token) {
    return std::unexpected(std::move(token.error()));
  }
  auto client = calendar_http_client(app);
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  const std::string url =
      calendar_api_base(app, provider) + std::string(provider == Provider::Google ? kGoogleListPath : kOutlookListPath);
  return read_all_pages(app, *client, provider, url, *token, "list calendars");
}

std::optional<CalendarSource> calendar_from_list_item(Provider provider, const json::Value& item) {
  const std::string* id = string_member(&item, "id");
  if (id == nullptr) {
    return std::nullopt;
  }
  // "Calendar" stands as the name unless the item brings a `summary` or, failing that, a `name`.
  CalendarSource source{source_key(provider, *id), "Calendar", bool_member(&item, "primary"), std::nullopt};
  if (const std::string* summary = string_member(&item, "summary")) {
    source.name = *summary;
  } else if (const std::string* name = string_member(&item, "name")) {
    source.name = *name;
  }
  // Tests whether a value is there, not whether it is true: a `primary` of false is kept, and
  // `isDefaultCalendar` is read only when `primary` gave none.
  if (!source.primary) {
    source.primary = bool_member(&item, "isDefaultCalendar");
  }
  if (const std::string* color = string_member(&item, "backgroundColor")) {
    source.color = *color;
  } else if (const std::string* plain = string_member(&item, "color")) {
    source.color = *plain;
  }
  return source;
}

void remember_sources(Provider provider, const json::Array& items) {
  // Keys are computed before the lock is taken: the lock covers only the map.
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& item : items) {
    if (const std::string* id = string_member(&item, "id")) {
      entries.emplace_back(source_key(provider, *id), *id);
    }
  }
  auto& map = source_keys();
  std::lock_guard lock(map.mutex);
  for (auto& [key, id] : entries) {
    // An identifier listed again produces the same key and overwrites its own entry, so repeated
    // listings do not grow the map. Calendars missing from a later listing keep their entries.
    map.entries[{provider, std::move(key)}] = std::move(id);
  }
}

// Looks keys up without sending a request, so a key kept from an earlier run is unmatched until
// the calendars have been listed again.
ResolvedSources resolve_sources(Provider provider, std::span<const std::string> keys) {
  ResolvedSources resolved;
  auto& map = source_keys();
  std::lock_guard lock(map.mutex);
  for (const auto& key : keys) {
    if (auto found = map.entries.find(std::pair{provider, key}); found != map.entries.end()) {
      // Copied, not moved: the entry must stay in the map for later lookups.
      resolved.found.push_back(found->second);
    } else {
      resolved.unmatched.push_back(key);
    }
  }
  return resolved;
}

void forget_sources(Provider provider) {
  auto& map = source_keys();
  std::lock_guard lock(map.mutex);
  // The map's key is the pair (provider, source key), so `entry.first.first` is the provider; the
  // other provider's entries stay.
  std::erase_if(map.entries, [provider](const auto& entry) { return entry.first.first == provider; });
}

app::CommandResult<std::vector<CalendarSource>> calendar_list_sources(const app::AppHandle& app, app::AppState& state,
                                                                      Provider provider) {
  // Checked first, so with the switch off no token is loaded and no request is sent.
  if (auto gate = calendar_gate(state); !gate) {
    return std::unexpected(std::move(gate.error()));
  }
  auto items = list_calendars(app, provider);
  if (!items) {
    return std::unexpected(std::move(items.error()));
  }
  // Stored before the records are returned, so the page never holds a new key the map has not yet
  // seen. Both steps skip items without a string `id`, so they cover the same calendars.
  remember_sources(provider, *items);
  std::vector<CalendarSource> sources;
  for (const auto& item : *items) {
    if (auto source = calendar_from_list_item(provider, item)) {
      sources.push_back(std::move(*source));
    }
  }
  return sources;
}

}  // namespace corvane::calendar
