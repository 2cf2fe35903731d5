// The project event fetch: the events of a project's linked calendars for one
// date window, fetched live from the provider and never stored.
//
// The request is checked first (1 to kMaxCalendarsPerFetch keys; bounds that
// begin with a real "YYYY-MM-DD"; a window of 0 to kMaxWindowDays days within
// kMaxDaysFromToday days of today in UTC), then the keys are resolved through
// the source-key map, re-listing the provider once when a key is unknown, and
// each calendar's pages are read one after the other with one bearer token.
//
// Blocks the calling thread for the requests; any thread but the main loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

#include "app/app_handle.h"
#include "app/invoke.h"
#include "app/states.h"
#include "calendar/calendar_oauth.h"
#include "common/json.h"

namespace corvane::calendar {

inline constexpr std::size_t kMaxCalendarsPerFetch = 32;
inline constexpr int kMaxWindowDays = 800;
inline constexpr int kMaxDaysFromToday = 730;

inline constexpr std::string_view kNoLinkedCalendarsText =
    "none of this project's linked calendars are still on the connected account; open Connections and re-pick "
    "them";

// The clock the window check reads "today" from. The program uses the system
// clock; tests manage their own on the application handle.
struct CalendarClock {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// Today's date in UTC by the managed clock, else the system clock.
date::sys_days calendar_today(const app::AppHandle& app);

// One fetched event as the page sees it.
struct CalendarEvent {
  std::string id;
  Provider provider = Provider::Google;
  std::string calendar_id;  // the provider's identifier, not the source key
  std::string title;
  std::string start;
  std::string end;
  bool all_day = false;
  std::optional<std::string> location;
  // Members id, provider, calendarId, title, start, end, allDay, location.
  json::Value to_json() const;
};

// The request's checks, in order: "no calendars selected", "too many
// calendars in one request", "time_min / time_max must start with
// YYYY-MM-DD", "requested calendar window is too wide", "requested calendar
// window is out of range". Only the first 10 bytes of each bound are read.
app::CommandResult<void> validate_window(std::size_t key_count, std::string_view time_min, std::string_view time_max,
                                         date::sys_days today);

struct WindowBounds {
  std::string time_min;
  std::string time_max;
};
// A date-only bound (10 characters, "-" fifth) becomes midnight UTC of that
// day for the start and 23:59:59 UTC for the end; others stay as they are.
WindowBounds widen_window_bounds(std::string_view time_min, std::string_view time_max);

// The event of a provider item, or none when the item lacks a string `id`, a
// start or an end. Timed Outlook times in "UTC" without an offset get "Z", so
// that they are not read as local time; all else is passed on as written.
std::optional<CalendarEvent> calendar_event_from_item(Provider provider, const std::string& calendar_id,
                                                      const json::Value& item);

struct SyncRequest {
  Provider provider = Provider::Google;
  std::vector<std::string> calendar_ids;  // source keys
  std::string time_min;
  std::string time_max;
};

// The whole fetch: the events of every resolved calendar, grouped by calendar
// in key order, each in the provider's order. Any error ends it with no
// events. Errors: the gate's texts, the checks of validate_window,
// kNoLinkedCalendarsText, the texts of access_token and calendar_http_client,
// a transport failure's text, the answer texts of provider_error
// ("synchronize calendar events").
app::CommandResult<std::vector<CalendarEvent>> calendar_sync_project(const app::AppHandle& app, app::AppState& state,
                                                                     const SyncRequest& request);

}  // namespace corvane::calendar
