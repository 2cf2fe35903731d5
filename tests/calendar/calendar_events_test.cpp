// calendar_sync_project: the request's checks, the bounds sent, key
// resolution with one re-listing, items turned into events, paging and
// failures against fake providers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "calendar/calendar_api_fake.h"
#include "calendar/calendar_events.h"
#include "common/form_encoding.h"

namespace corvane::calendar {
namespace {

using namespace std::chrono_literals;
using testing::ApiReply;
using testing::list_page;

// A fixed day keeps the range limits still. 730 days back is 2024-12-15 and 730 days ahead is
// 2028-12-14, so the written-out dates below lie inside the range whenever the test runs.
constexpr date::sys_days kToday = date::sys_days{date::year{2026} / 12 / 15};

std::string day(date::sys_days d) { return date::format("%F", d); }

// Rows with two faults fix the order of the checks: with 0 or 33 keys the bad dates are not
// reported. Width comes next, up to 800 days inclusive, and a reversed window gets the same error
// as one too wide. The range comes last, and each bound must lie within 730 days of today.
TEST(CalendarWindow, ChecksInOrder) {
  const std::string before_730 = day(kToday - date::days(730));
  const std::string after_730 = day(kToday + date::days(730));
  const struct {
    std::size_t keys;
    std::string min;
    std::string max;
    std::string error;  // empty: accepted
  } cases[] = {
      {0, "bad", "bad", "no calendars selected"},
      {32, "2025-01-01", "2025-01-01", ""},
      {33, "bad", "bad", "too many calendars in one request"},
      {1, "2025-1-1", "2025-01-01", "time_min / time_max must start with YYYY-MM-DD"},
      {1, "2025-01-01", "2025-02-30", "time_min / time_max must start with YYYY-MM-DD"},
      {1, "2025-01-01", "2025-01-1T", "time_min / time_max must start with YYYY-MM-DD"},
      // The tenth byte begins a two-byte character.
      {1, "2025-01-0\xC3\xA9", "2025-01-01", "time_min / time_max must start with YYYY-MM-DD"},
      {1, "2025-03-01T09:00:00+02:00", "2025-03-02 and anything", ""},
      {1, "2025-01-01", "2027-03-11", ""},  // 799 days
      {1, "2025-01-01", "2027-03-12", ""},  // 800 days
      {1, "2025-01-01", "2027-03-13", "requested calendar window is too wide"},
      {1, "2025-01-02", "2025-01-01", "requested calendar window is too wide"},
      {1, before_730, before_730, ""},
      {1, day(kToday - date::days(731)), before_730, "requested calendar window is out of range"},
      {1, after_730, after_730, ""},
      {1, after_730, day(kToday + date::days(731)), "requested calendar window is out of range"},
  };
  // An accepted window has no error to read, so it is turned into an empty string before the
  // comparison.
  for (const auto& c : cases) {
    const auto checked = validate_window(c.keys, c.min, c.max, kToday);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.keys << " " << c.min << " " << c.max;
  }
}

TEST(CalendarWindow, OnlyDateOnlyBoundsAreWidened) {
  // With the same day as both bounds, widening yields that full day in UTC instead of an empty
  // span.
  const auto span0 = widen_window_bounds("2025-01-01", "2025-01-01");
  EXPECT_EQ(span0.time_min, "2025-01-01T00:00:00Z");
  EXPECT_EQ(span0.time_max, "2025-01-01T23:59:59Z");
  // Ten characters are not enough to count as a date: "2025/01/01" lacks the dashes and passes
  // through unchanged, as does a bound that already has a time.
  const auto kept = widen_window_bounds("2025-03-01T09:00:00+02:00", "2025/01/01");
  EXPECT_EQ(kept.time_min, "2025-03-01T09:00:00+02:00");
  EXPECT_EQ(kept.time_max, "2025/01/01");
}

// A missing title becomes "Untitled event", but an empty one stays empty. For Google a null
// dateTime counts as absent, so the date is used and the event is all-day. For Outlook a timed UTC
// value gets a "Z" unless it already ends in one, while all-day values, other zones and explicit
// offsets stay as sent. A flag or location of the wrong type is read as false or null, but an item
// without a text id, a start or an end is skipped.
TEST(CalendarEventItem, ProviderItemsToEvents) {
  const struct {
    Provider provider;
    std::string item;
    std::string event;  // empty: skipped
  } cases[] = {
      {Provider::Google,
       R"({"id":"g1","summary":"Stand-up","location":"Room 1","start":{"dateTime":"2025-03-01T09:00:00+01:00"},)"
       R"("end":{"dateTime":"2025-03-01T09:15:00+01:00"}})",
       R"({"id":"g1","provider":"google","calendarId":"cal","title":"Stand-up","start":"2025-03-01T09:00:00+01:00",)"
       R"("end":"2025-03-01T09:15:00+01:00","allDay":false,"location":"Room 1"})"},
      {Provider::Google, R"({"id":"g2","start":{"date":"2025-03-01","dateTime":null},"end":{"date":"2025-03-02"}})",
       R"({"id":"g2","provider":"google","calendarId":"cal","title":"Untitled event","start":"2025-03-01",)"
       R"("end":"2025-03-02","allDay":true,"location":null})"},
      {Provider::Google,
       R"({"id":"g3","summary":"","subject":"S","location":"","start":{"date":"2025-03-01"},"end":{"date":"2025-03-02"}})",
       R"({"id":"g3","provider":"google","calendarId":"cal","title":"","start":"2025-03-01","end":"2025-03-02",)"
       R"("allDay":true,"location":""})"},
      {Provider::Outlook,
       R"({"id":"o1","subject":"Review","location":{"displayName":"Room 4"},"isAllDay":false,)"
       R"("start":{"dateTime":"2025-03-01T09:00:00.0000000","timeZone":"UTC"},)"
       R"("end":{"dateTime":"2025-03-01T10:00:00.0000000Z","timeZone":"UTC"}})",
       R"({"id":"o1","provider":"outlook","calendarId":"cal","title":"Review","start":"2025-03-01T09:00:00.0000000Z",)"
       R"("end":"2025-03-01T10:00:00.0000000Z","allDay":false,"location":"Room 4"})"},
      {Provider::Outlook,
       R"({"id":"o2","isAllDay":true,"start":{"dateTime":"2025-03-01T00:00:00.0000000","timeZone":"UTC"},)"
       R"("end":{"dateTime":"2025-03-02T00:00:00.0000000","timeZone":"UTC"}})",
       R"({"id":"o2","provider":"outlook","calendarId":"cal","title":"Untitled event",)"
       R"("start":"2025-03-01T00:00:00.0000000","end":"2025-03-02T00:00:00.0000000","allDay":true,"location":null})"},
      {Provider::Outlook,
       R"({"id":"o3","isAllDay":"true","start":{"dateTime":"2025-03-01T09:00:00","timeZone":"Pacific Standard Time"},)"
       R"("end":{"dateTime":"2025-03-01T08:00:00-08:00","timeZone":"UTC"},"location":{"displayName":7}})",
       R"({"id":"o3","provider":"outlook","calendarId":"cal","title":"Untitled event","start":"2025-03-01T09:00:00",)"
       R"("end":"2025-03-01T08:00:00-08:00","allDay":false,"location":null})"},
      // Outlook's date members are never read.
      {Provider::Outlook, R"({"id":"o4","start":{"date":"2025-03-01"},"end":{"dateTime":"2025-03-02"}})", ""},
      {Provider::Google, R"({"id":7,"start":{"date":"2025-03-01"},"end":{"date":"2025-03-02"}})", ""},
      {Provider::Google, R"({"id":"g4","start":{"date":"2025-03-01"}})", ""},
      {Provider::Google, R"({"start":{"date":"2025-03-01"},"end":{"date":"2025-03-02"}})", ""},
  };
  for (const auto& c : cases) {
    const auto event = calendar_event_from_item(c.provider, "cal", json::parse(c.item).value());
    // Comparing the written text also fixes the order of the members and shows that an absent
    // location is written as null.
    EXPECT_EQ(event ? json::write(event->to_json()) : std::string(), c.event) << c.item;
  }
}

// Each test scripts a provider's account and then sends the real command through the rig. The
// source-key map starts empty, so the first sync of a key makes the provider list its calendars
// unless the test has listed them before.
class CalendarSync : public testing::ConnectedCalendars {
 protected:
  CalendarSync() {
    // Replaces the real day with kToday. Against the real clock the default bound 2025-01-01 would
    // be more than 730 days old from 2 January 2027, and the syncs would be refused.
    rig_.app().manage(std::make_shared<CalendarClock>(CalendarClock{[] { return date::sys_days(kToday); }}));
  }

  // The provider lists these calendars; each calendar's events answer one
  // event named after it unless `replies` scripts that calendar.
  void account(Provider provider, std::vector<std::string> calendars, std::map<std::string, ApiReply> replies = {}) {
    // The arguments are captured by copy, because the script is kept by the fake server and runs
    // on its threads long after this method has returned.
    api(provider).script([provider, calendars, replies](const httplib::Request& req) {
      // Outlook's listing path is compared whole, since its event requests begin with the same
      // text.
      if (req.path.ends_with("/calendarList") || req.path == "/v1.0/me/calendars") {
        std::vector<std::string> items;
        for (const auto& id : calendars) {
          // json::quote supplies the quotation marks and escapes, so the format has none around
          // the identifier.
          items.push_back(fmt::format(R"({{"id":{}}})", json::quote(id)));
        }
        return ApiReply{200, list_page(provider, items)};
      }
      const std::string id = calendar_of(req.target);
      // A scripted reply replaces the default one, which makes it possible to fail or delay a
      // single calendar while the others answer.
      if (auto reply = replies.find(id); reply != replies.end()) {
        return reply->second;
      }
      return ApiReply{200, list_page(provider, {event(provider, id + "-event")})};
    });
  }
  // The calendar identifier of an events request, decoded.
  static std::string calendar_of(const std::string& target) {
    // Expects an events request. From "/v1.0/me/calendars/AQMk%3D%3D/calendarView?..." it cuts
    // "AQMk%3D%3D", which decodes to "AQMk==".
    constexpr std::string_view kCalendars = "/calendars/";
    const auto from = target.find(kCalendars) + kCalendars.size();
    const auto to = target.find('/', from);
    // form_decode works on name and value pairs, so a name is put in front and the value of the
    // single pair is taken. This also turns "+" back into a space, as "team%40example.com+x"
    // needs.
    return common::form_decode("id=" + target.substr(from, to - from)).front().second;
  }
  // The identifier is inserted without escaping, so it must not contain quotes or backslashes.
  // Google's event is all-day and Outlook's is timed in UTC.
  static std::string event(Provider provider, const std::string& id) {
    if (provider == Provider::Google) {
      return fmt::format(R"({{"id":"{}","start":{{"date":"2025-01-01"}},"end":{{"date":"2025-01-02"}}}})", id);
    }
    return fmt::format(R"({{"id":"{}","start":{{"dateTime":"2025-01-01T09:00:00.0000000","timeZone":"UTC"}},)"
                       R"("end":{{"dateTime":"2025-01-01T10:00:00.0000000","timeZone":"UTC"}}}})",
                       id);
  }
  // Takes source keys, not the provider's own identifiers, and returns the answer as text, with
  // failures starting with "error: ".
  std::string sync(Provider provider, const std::vector<std::string>& keys, const std::string& min = "2025-01-01",
                   const std::string& max = "2025-01-01") {
    json::Array ids;
    for (const auto& key : keys) {
      ids.push_back(json::Value(key));
    }
    return rig_.call("calendar_sync_project",
                     json::write(json::Value(json::Object{{"provider", json::Value(std::string(provider_text(provider)))},
                                                          {"calendarIds", json::Value(std::move(ids))},
                                                          {"timeMin", json::Value(min)},
                                                          {"timeMax", json::Value(max)}})));
  }
  // The ids of the answered events, or the answer itself when it is an error.
  static std::vector<std::string> event_ids(const std::string& answer) {
    auto parsed = json::parse(answer);
    // An error answer is not a JSON array. Returning it as the only element makes a failed
    // comparison print the message itself.
    if (!parsed || !parsed->is_array()) {
      return {answer};
    }
    std::vector<std::string> out;
    for (const auto& e : parsed->as_array()) {
      out.push_back(e.as_object().find("id")->as_string());
    }
    return out;
  }
  // How many times the provider's calendars were listed.
  std::size_t listings(Provider provider) {
    const std::string path =
        provider == Provider::Google ? "/calendar/v3/users/me/calendarList" : "/v1.0/me/calendars";
    // Whole targets are compared, so event requests under the same path are not counted.
    return static_cast<std::size_t>(std::ranges::count(api(provider).targets(), path));
  }
  // A key can be computed without any listing, which lets a test ask for a calendar that the
  // program has not seen yet or that has left the account.
  static std::vector<std::string> keys(Provider provider, std::initializer_list<std::string> ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) {
      out.push_back(source_key(provider, id));
    }
    return out;
  }
};

TEST_F(CalendarSync, BoundsAndIdentifiersAreSentFormEncoded) {
  // These identifiers contain "@", a space and "=", all of which form encoding changes.
  account(Provider::Google, {"team@example.com x"});
  account(Provider::Outlook, {"AQMk=="});
  EXPECT_EQ(event_ids(sync(Provider::Google, keys(Provider::Google, {"team@example.com x"}))),
            (std::vector<std::string>{"team@example.com x-event"}));
  // A space becomes "+" even inside the path. The bounds are the widened ones: the same day twice
  // turns into 00:00:00Z to 23:59:59Z.
  EXPECT_EQ(google_.targets("/calendar/v3/calendars/"),
            (std::vector<std::string>{"/calendar/v3/calendars/team%40example.com+x/events?timeMin=2025-01-01T00%3A00%"
                                      "3A00Z&timeMax=2025-01-01T23%3A59%3A59Z&singleEvents=true"}));
  // The last request is the one for events, since the listing that resolved the key came before
  // it.
  EXPECT_EQ(google_.hits().back().authorization, "Bearer google-at");

  // Bounds with a time are not widened. The events carry the provider's identifier as calendarId,
  // not the key that was sent.
  EXPECT_EQ(sync(Provider::Outlook, keys(Provider::Outlook, {"AQMk=="}), "2025-03-01T00:00:00+02:00",
                 "2025-03-31T23:59:59+02:00"),
            R"([{"id":"AQMk==-event","provider":"outlook","calendarId":"AQMk==","title":"Untitled event",)"
            R"("start":"2025-01-01T09:00:00.0000000Z","end":"2025-01-01T10:00:00.0000000Z","allDay":false,)"
            R"("location":null}])");
  // The plus sign of the offset has to go out as %2B, because a bare "+" would be read as a space.
  // The slash at the end of the prefix leaves the listing request out.
  EXPECT_EQ(outlook_.targets("/v1.0/me/calendars/"),
            (std::vector<std::string>{"/v1.0/me/calendars/AQMk%3D%3D/calendarView?startDateTime=2025-03-01T00%3A00%3A00%"
                                      "2B02%3A00&endDateTime=2025-03-31T23%3A59%3A59%2B02%3A00"}));
  EXPECT_EQ(outlook_.hits().back().authorization, "Bearer outlook-at");
}

TEST_F(CalendarSync, UnknownKeysAreResolvedByOneListing) {
  account(Provider::Google, {"a", "b"});
  // As after a restart: nothing in the map. "gone" left the account.
  EXPECT_EQ(event_ids(sync(Provider::Google, keys(Provider::Google, {"b", "gone", "a", "b"}))),
            (std::vector<std::string>{"b-event", "a-event", "b-event"}));
  EXPECT_EQ(listings(Provider::Google), 1U);
  // Every key known: no listing.
  EXPECT_EQ(event_ids(sync(Provider::Google, keys(Provider::Google, {"a"}))), (std::vector<std::string>{"a-event"}));
  EXPECT_EQ(listings(Provider::Google), 1U);
}

TEST_F(CalendarSync, NoLinkedCalendarLeftWhenTheListingFailsOrFindsNone) {
  const std::string none = "error: " + std::string(kNoLinkedCalendarsText);
  // The account lists a calendar, but not the requested one, so the listing succeeds and still
  // resolves nothing.
  account(Provider::Outlook, {"other"});
  EXPECT_EQ(sync(Provider::Outlook, keys(Provider::Outlook, {"gone"})), none);
  // A failed listing gives the same answer as one without a match, and its HTTP 500 does not show.
  outlook_.script([](const httplib::Request&) { return ApiReply{500, "down"}; });
  EXPECT_EQ(sync(Provider::Outlook, keys(Provider::Outlook, {"gone"})), none);
  // Not signed in: the listing's token error is not the answer either.
  ASSERT_EQ(rig_.call("calendar_disconnect", Provider::Outlook), "null");
  EXPECT_EQ(sync(Provider::Outlook, keys(Provider::Outlook, {"gone"})), none);
  // In none of the three cases was a request for events sent.
  EXPECT_EQ(outlook_.targets("/v1.0/me/calendars/"), std::vector<std::string>{});

  rig_.sharing_row("false");
  // The key list is empty too, so this also shows that the sharing setting is checked before the
  // number of keys.
  EXPECT_EQ(sync(Provider::Outlook, {}), "error: " + std::string(kSharingOffText));
  // Sharing is still off here, yet the wrong type is what gets reported: arguments are read before
  // the setting is checked.
  EXPECT_EQ(rig_.call("calendar_sync_project", R"({"provider":"google","calendarIds":"cal_1"})"),
            "error: invalid args `calendarIds` for command `calendar_sync_project`: invalid type: string \"cal_1\", "
            "expected a sequence");
}

TEST_F(CalendarSync, ARefusalEndsTheWholeFetch) {
  account(Provider::Google, {"c1", "removed", "c3", "c4"},
          {{"removed", ApiReply{404, R"({"error":{"code":404,"message":"Not Found"}})"}}});
  // Listing the sources first fills the map with all four keys, so the sync below goes straight to
  // the events.
  ASSERT_NE(rig_.call("calendar_list_sources", Provider::Google).find("cal_"), std::string::npos);
  // The third of four keys is refused. The events already fetched for "c1" and "c3" are not
  // returned; the answer is the error alone.
  EXPECT_EQ(sync(Provider::Google, keys(Provider::Google, {"c1", "c3", "removed", "c4"})),
            "error: Google Calendar could not synchronize calendar events (HTTP 404): Not Found");
  // Nothing after the refused calendar is asked for.
  EXPECT_EQ(google_.targets("/calendar/v3/calendars/").size(), 3U);

  // Status 200 with a cut-off body: the failure lies in reading the JSON, so the message names no
  // HTTP status.
  account(Provider::Outlook, {"o"}, {{"o", ApiReply{200, "{"}}});
  EXPECT_EQ(sync(Provider::Outlook, keys(Provider::Outlook, {"o"})),
            "error: synchronize calendar events returned an invalid JSON response");
}

TEST_F(CalendarSync, EveryPageOfEventsInOrder) {
  google_.script([](const httplib::Request& req) {
    if (req.path.ends_with("/calendarList")) {
      return ApiReply{200, list_page(Provider::Google, {R"({"id":"g"})"})};
    }
    // Without a token this is page 1 and names "t2"; "t2" gives page 2 and names "t3"; "t3" gives
    // page 3 with an empty next, for which list_page leaves the member out, and that ends the
    // paging.
    const std::string token = req.get_param_value("pageToken");
    const std::string next = token.empty() ? "t2" : token == "t2" ? "t3" : "";
    const std::string page = token.empty() ? "1" : token.substr(1);
    return ApiReply{200, list_page(Provider::Google, {event(Provider::Google, page + "a"),
                                                      event(Provider::Google, page + "b")}, next)};
  });
  EXPECT_EQ(event_ids(sync(Provider::Google, keys(Provider::Google, {"g"}))),
            (std::vector<std::string>{"1a", "1b", "2a", "2b", "3a", "3b"}));
  const auto pages = google_.targets("/calendar/v3/calendars/");
  ASSERT_EQ(pages.size(), 3U);
  // A later Google page repeats the full first request and adds the token, so the bounds are kept
  // on every page.
  EXPECT_EQ(pages[2], pages[0] + "&pageToken=t3");

  const std::string origin = outlook_.origin();
  // Outlook's next page is a complete URL rather than a token, so it has to carry the fake
  // server's own origin to come back here.
  outlook_.script([origin](const httplib::Request& req) {
    if (req.path == "/v1.0/me/calendars") {
      return ApiReply{200, list_page(Provider::Outlook, {R"({"id":"o"})"})};
    }
    const std::string skip = req.get_param_value("$skiptoken");
    // The skip token goes from none to 2 to 3, and page 3 names no further link.
    const std::string next = skip == "3" ? "" : fmt::format("{}/v1.0/me/calendars/o/calendarView?$skiptoken={}",
                                                            origin, skip.empty() ? 2 : 3);
    const std::string page = skip.empty() ? "1" : skip;
    return ApiReply{200, list_page(Provider::Outlook, {event(Provider::Outlook, page)}, next)};
  });
  EXPECT_EQ(event_ids(sync(Provider::Outlook, keys(Provider::Outlook, {"o"}))),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(outlook_.targets("/v1.0/me/calendars/o/").size(), 3U);
}

TEST_F(CalendarSync, ASilentProviderTimesOut) {
  // The limit applies to the rig's requests in general. The listing answers without delay and fits
  // in it, while the events reply waits 1500 ms.
  rig_.timeouts().request = 300ms;
  account(Provider::Google, {"slow"}, {{"slow", ApiReply{200, "{}", 1500ms}}});
  // The message contains the measured time, so anything from 300 to 399 ms is accepted instead of
  // one exact number.
  EXPECT_THAT(sync(Provider::Google, keys(Provider::Google, {"slow"})),
              ::testing::MatchesRegex("error: Operation timed out after 3[0-9][0-9] milliseconds with 0 bytes received"));
}

}  // namespace
}  // namespace corvane::calendar
