/*
 * Fetches the events of the selected calendars within a date window and turns both providers'
 * items into one CalendarEvent shape. calendar_sync_project drives it: it tests the gate and the
 * window, widens bare dates to whole days, maps the caller's keys to provider calendars, gets a
 * token and a client, and reads each calendar's pages in turn. The key mapping is remembered
 * between calls; a fetch that meets unknown keys may refresh it.
 */
#include "calendar/calendar_events.h"

#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "calendar/calendar_item_members.h"
#include "calendar/calendar_sources.h"
#include "common/form_encoding.h"

namespace corvane::calendar {
namespace {

using internal::member;
using internal::string_member;

constexpr std::size_t kDateLength = 10;
constexpr std::size_t kDateDashAt = 4;
constexpr std::string_view kStartOfDay = "T00:00:00Z";
constexpr std::string_view kEndOfDay = "T23:59:59Z";
constexpr std::string_view kSyncAction = "synchronize calendar events";

// UTF-8 bytes after the first of a character have the form 10xxxxxx, so masking with 0xC0 leaves
// 0x80: 0xA9 gives 0x80, while 'T' (0x54) gives 0x40.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The date a bound begins with: its first 10 bytes, read whole as
// "%Y-%m-%d" (an impossible date such as 2025-02-30 is refused).
std::optional<date::sys_days> leading_date(std::string_view bound) {
  // A continuation byte at index 10 means the cut would fall inside a character, so the text is
  // refused. What else follows the date is not looked at.
  if (bound.size() < kDateLength || (bound.size() > kDateLength && is_continuation_byte(bound[kDateLength]))) {
    return std::nullopt;
  }
  std::istringstream in{std::string(bound.substr(0, kDateLength))};
  date::sys_days day;
  in >> date::parse("%Y-%m-%d", day);
  // All ten bytes must be used up: "2025-3-1T0" begins with a readable date but leaves "T0" and is
  // refused.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) {
    return std::nullopt;
  }
  return day;
}

// Whether the time after the date names its zone: "Z" or a signed offset.
bool has_offset(std::string_view date_time) {
  // Skipping the date keeps its dashes from being taken for an offset: in
  // "2025-03-01T09:00:00-05:00" only the dash after the time counts. The min keeps substr from
  // throwing on a text shorter than ten bytes.
  const std::string_view time = date_time.substr(std::min(date_time.size(), kDateLength));
  return time.find_first_of("Zz+-") != std::string_view::npos;
}

// Graph writes times in the zone of the request's preference, UTC without
// one, and leaves the offset out; the page would read such a text as local
// time.
std::string outlook_time(const json::Value& moment, const std::string& date_time, bool all_day) {
  const std::string* zone = string_member(&moment, "timeZone");
  // Only a timed event in UTC without an offset gets the "Z": "2025-03-01T09:00:00" becomes
  // "2025-03-01T09:00:00Z". A text in another zone stays as it is, since "Z" would name the wrong
  // moment.
  if (!all_day && zone != nullptr && *zone == "UTC" && !has_offset(date_time)) {
    return date_time + "Z";
  }
  return date_time;
}

std::string events_url(const app::AppHandle& app, Provider provider, const std::string& calendar_id,
                        const WindowBounds& window) {
  const std::string segment = common::form_encode(calendar_id);
  if (provider == Provider::Google) {
    // singleEvents makes Google return each occurrence of a repeating event; Graph's calendarView
    // below does this by itself.
    return fmt::format("{}/calendar/v3/calendars/{}/events?{}", calendar_api_base(app, provider), segment,
                       common::form_encode(common::FormFields{
                           {"timeMin", window.time_min}, {"timeMax", window.time_max}, {"singleEvents", "true"}}));
  }
  return fmt::format(
      "{}/v1.0/me/calendars/{}/calendarView?{}", calendar_api_base(app, provider), segment,
      common::form_encode(common::FormFields{{"startDateTime", window.time_min}, {"endDateTime", window.time_max}}));
}

// The provider calendars the keys stand for. Unknown keys make the provider
// list its calendars once; a listing that fails leaves the first answer.
std::vector<std::string> resolve_with_relisting(const app::AppHandle& app, Provider provider,
                                                const std::vector<std::string>& keys) {
  ResolvedSources resolved = resolve_sources(provider, keys);
  if (resolved.unmatched.empty()) {
    return std::move(resolved.found);
  }
  auto listed = list_calendars(app, provider);
  if (!listed) {
    return std::move(resolved.found);
  }
  remember_sources(provider, *listed);
  // Keys still unknown after the listing are left out without an error; the caller reports one
  // only when no calendar is left.
  return std::move(resolve_sources(provider, keys).found);
}

}  // namespace

date::sys_days calendar_today(const app::AppHandle& app) {
  const auto* clock = app.try_state<CalendarClock>();
  // The day is a UTC day. A registered CalendarClock takes the place of the system clock.
  return date::floor<date::days>(clock != nullptr ? clock->now() : std::chrono::system_clock::now());
}

json::Value CalendarEvent::to_json() const {
  return json::Object{{"id", json::Value(id)},
                      {"provider", json::Value(std::string(provider_text(provider)))},
                      {"calendarId", json::Value(calendar_id)},
                      {"title", json::Value(title)},
                      {"start", json::Value(start)},
                      {"end", json::Value(end)},
                      {"allDay", json::Value(all_day)},
                      {"location", location ? json::Value(*location) : json::Value(nullptr)}};
}

app::CommandResult<void> validate_window(std::size_t key_count, std::string_view time_min, std::string_view time_max,
                                         date::sys_days today) {
  if (key_count == 0) {
    return std::unexpected("no calendars selected");
  }
  if (key_count > kMaxCalendarsPerFetch) {
    return std::unexpected("too many calendars in one request");
  }
  const auto start = leading_date(time_min);
  const auto end = leading_date(time_max);
  if (!start || !end) {
    return std::unexpected("time_min / time_max must start with YYYY-MM-DD");
  }
  // Counted between the two dates, so one day alone is a span of 0 and 2025-03-01 to 2025-03-31 is
  // 30. An end before its start is negative and gets the same error.
  const auto span = (*end - *start).count();
  if (span < 0 || span > kMaxWindowDays) {
    return std::unexpected("requested calendar window is too wide");
  }
  // Both edges are inclusive: a date exactly kMaxDaysFromToday away still passes.
  if (*start < today - date::days(kMaxDaysFromToday) || *end > today + date::days(kMaxDaysFromToday)) {
    return std::unexpected("requested calendar window is out of range");
  }
  return {};
}

WindowBounds widen_window_bounds(std::string_view time_min, std::string_view time_max) {
  const auto date_only = [](std::string_view bound) {
    // Length and one dash are enough to tell a bare date here because calendar_sync_project has
    // already had the first ten bytes parsed. "2025-03-01" becomes "2025-03-01T00:00:00Z" as the
    // lower bound and "2025-03-01T23:59:59Z" as the upper one.
    return bound.size() == kDateLength && bound[kDateDashAt] == '-';
  };
  // A date alone is widened to the start or the end of that day.
  const auto widened = [&](std::string_view bound, std::string_view time_of_day) {
    std::string text(bound);
    if (date_only(bound)) {
      text.append(time_of_day);
    }
    return text;
  };
  return WindowBounds{widened(time_min, kStartOfDay), widened(time_max, kEndOfDay)};
}

std::optional<CalendarEvent> calendar_event_from_item(Provider provider, const std::string& calendar_id,
                                                      const json::Value& item) {
  const std::string* id = string_member(&item, "id");
  const json::Value* start = member(&item, "start");
  const json::Value* end = member(&item, "end");
  const std::string* start_time = string_member(start, "dateTime");
  const std::string* end_time = string_member(end, "dateTime");
  bool all_day = false;
  if (provider == Provider::Google) {
    // Google gives all-day events a `date` instead of a `dateTime`, so a missing or null
    // `dateTime` in the start marks one, and the lines below fall back to `date`.
    const json::Value* timed = member(start, "dateTime");
    all_day = timed == nullptr || timed->is_null();
    start_time = start_time != nullptr ? start_time : string_member(start, "date");
    end_time = end_time != nullptr ? end_time : string_member(end, "date");
  } else {
    all_day = internal::bool_member(&item, "isAllDay").value_or(false);
  }
  // Without an id or either time there is no usable event; the caller skips such an item and keeps
  // the rest.
  if (id == nullptr || start_time == nullptr || end_time == nullptr) {
    return std::nullopt;
  }
  CalendarEvent event{*id, provider, calendar_id, "Untitled event", *start_time, *end_time, all_day, std::nullopt};
  if (provider == Provider::Outlook) {
    event.start = outlook_time(*start, *start_time, all_day);
    event.end = outlook_time(*end, *end_time, all_day);
  }
  if (const std::string* summary = string_member(&item, "summary")) {
    event.title = *summary;
  } else if (const std::string* subject = string_member(&item, "subject")) {
    event.title = *subject;
  }
  // Google sends the location as text, Graph as an object with a displayName.
  if (const std::string* place = string_member(&item, "location")) {
    event.location = *place;
  } else if (const std::string* display = string_member(member(&item, "location"), "displayName")) {
    event.location = *display;
  }
  return event;
}

app::CommandResult<std::vector<CalendarEvent>> calendar_sync_project(const app::AppHandle& app, app::AppState& state,
                                                                     const SyncRequest& request) {
  if (auto gate = calendar_gate(state); !gate) {
    return std::unexpected(std::move(gate.error()));
  }
  if (auto checked = validate_window(request.calendar_ids.size(), request.time_min, request.time_max,
                                     calendar_today(app));
      !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const WindowBounds window = widen_window_bounds(request.time_min, request.time_max);
  const std::vector<std::string> calendars = resolve_with_relisting(app, request.provider, request.calendar_ids);
  if (calendars.empty()) {
    return std::unexpected(std::string(kNoLinkedCalendarsText));
  }
  auto token = access_token(app, request.provider);
  if (!token) {
    return std::unexpected(std::move(token.error()));
  }
  auto client = calendar_http_client(app);
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  std::vector<CalendarEvent> events;
  // One token serves all calendars, and the first calendar that fails ends the fetch with its
  // error, dropping the events already gathered. On success the events stand grouped by calendar
  // and are not sorted by time.
  for (const auto& calendar_id : calendars) {
    auto items = read_all_pages(app, *client, request.provider, events_url(app, request.provider, calendar_id, window),
                                *token, kSyncAction);
    if (!items) {
      return std::unexpected(std::move(items.error()));
    }
    for (const auto& item : *items) {
      if (auto event = calendar_event_from_item(request.provider, calendar_id, item)) {
        events.push_back(std::move(*event));
      }
    }
  }
  return events;
}

}  // namespace corvane::calendar
