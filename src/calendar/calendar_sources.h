// Calendar listing and source keys: the calendars of a connected account, the
// opaque keys the page stores for them, the process-wide map from a key back
// to the provider's calendar identifier, and how a provider's answer is read.
//
// Every provider request here and in the event fetch goes through
// `read_all_pages`: the answer is read as UTF-8 (invalid bytes become
// U+FFFD), a refusal becomes "{service} could not {action} (HTTP {status}):
// {message}", and further pages are followed (Google's nextPageToken, Graph's
// @odata.nextLink on the configured Graph origin only), at most
// kMaxCalendarPages per list. A list cut there is answered as read so far,
// with one line on stderr: "{service} {action}: the list was cut at 100
// pages ({first address})".
//
// The source-key map's lock is held only to store, look up or remove entries,
// never across a request. Every function may be called from any thread; the
// ones that send requests block it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/invoke.h"
#include "app/states.h"
#include "calendar/calendar_oauth.h"
#include "common/http.h"
#include "common/json.h"

namespace corvane::calendar {

// The most pages read for one list (calendars, or one calendar's events).
inline constexpr std::size_t kMaxCalendarPages = 100;

// One listed calendar as the page sees it.
struct CalendarSource {
  std::string id;  // the source key
  std::string name;
  std::optional<bool> primary;
  std::optional<std::string> color;
  // Members id, name, primary, color (null when none), in that order.
  json::Value to_json() const;
};

// "cal_" and the first 8 bytes of SHA-256("{provider}:{calendar_id}") in
// lower-case hex: 20 characters, the same on every run.
std::string source_key(Provider provider, std::string_view calendar_id);

// The provider's API origin from the table of outside addresses, without a
// trailing "/".
std::string calendar_api_base(const app::AppHandle& app, Provider provider);

// Reads one answer. 2xx: the parsed JSON value, or "{action} returned an
// invalid JSON response". Any other status: "{Google|Outlook} Calendar could
// not {action} (HTTP {status}): {message}", the message being error.message,
// else error_description, else a string error.code, else the trimmed body,
// else the status's digits.
app::CommandResult<json::Value> provider_error(common::HttpResponse&& response, Provider provider,
                                               std::string_view action);

// GETs `first_url` with the bearer token and every page after it; answers the
// elements of each page's list member (`items` for Google, `value` for
// Outlook; a missing or non-array member adds none), in the provider's order.
// Errors: the client's transport text, the texts of provider_error.
app::CommandResult<json::Array> read_all_pages(const app::AppHandle& app, const common::HttpClient& client,
                                               Provider provider, const std::string& first_url,
                                               const std::string& token, std::string_view action);

// The raw calendar items of the signed-in account. Errors: the texts of
// access_token, of calendar_http_client and of read_all_pages ("list
// calendars").
app::CommandResult<json::Array> list_calendars(const app::AppHandle& app, Provider provider);

// The page's record of a raw item; none when its `id` is not a string.
std::optional<CalendarSource> calendar_from_list_item(Provider provider, const json::Value& item);

// Stores (provider, key) → id for every item whose `id` is a string,
// replacing what is there.
void remember_sources(Provider provider, const json::Array& items);

struct ResolvedSources {
  std::vector<std::string> found;      // provider calendar identifiers, in key order, repeats kept
  std::vector<std::string> unmatched;  // keys the map does not hold, in order
};
ResolvedSources resolve_sources(Provider provider, std::span<const std::string> keys);

// Removes every entry of the provider (on disconnect).
void forget_sources(Provider provider);

// The whole listing: gate, list, remember, answer. Errors: the gate's texts
// and those of list_calendars; nothing is remembered then.
app::CommandResult<std::vector<CalendarSource>> calendar_list_sources(const app::AppHandle& app, app::AppState& state,
                                                                      Provider provider);

}  // namespace corvane::calendar
