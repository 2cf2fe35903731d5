// calendar_list_sources against fake providers: the page's records, the
// source keys and their map, refusals read into texts, and paging.
#include <gtest/gtest.h>

#include "calendar/calendar_api_fake.h"

namespace corvane::calendar {
namespace {

using testing::ApiReply;
using testing::list_page;

// Exercises calendar_list_sources from the command down to the HTTP requests. Each test scripts
// the fake provider's replies, issues the command through the rig, then compares the JSON or error
// text and often the requests the fake recorded. Listing also fills a map from source keys to
// provider identifiers, which resolve_sources reads and a disconnect clears for that provider.
// Paging is followed within limits: Outlook's next links must stay on its own origin, and the
// number of pages is capped.
class CalendarListing : public testing::ConnectedCalendars {};

TEST(CalendarSourceKey, FixedDigestPerProviderAndIdentifier) {
  // Pins the digest to a literal value, since the next check would pass for any repeatable
  // function. A changed digest would give the same calendar a different key.
  EXPECT_EQ(source_key(Provider::Google, "abc"), "cal_7a29e5d1f0248117");
  EXPECT_EQ(source_key(Provider::Google, "abc"), source_key(Provider::Google, "abc"));
  // The provider is part of the digest, so equal identifiers at two providers do not share a key.
  EXPECT_NE(source_key(Provider::Outlook, "abc"), source_key(Provider::Google, "abc"));
}

TEST_F(CalendarListing, ItemsBecomeSourcesAndOnlyStringIdsAreRemembered) {
  // Items without a string id are dropped, so five items give three sources. For "team-1",
  // backgroundColor wins over color. "bare" gets the name "Calendar" and nulls. For "empty", the
  // empty summary is still a string and wins over "Named", while primary "yes" is not a boolean,
  // so isDefaultCalendar decides.
  const std::string google_items[] = {
      R"({"id":"team-1","summary":"Team","primary":true,"backgroundColor":"#9fe1e7","color":"ignored"})",
      R"({"summary":"no id"})",
      R"({"id":5,"summary":"numeric id"})",
      R"({"id":"bare"})",
      R"({"id":"empty","summary":"","name":"Named","primary":"yes","isDefaultCalendar":true})",
  };
  google_.script([&](const httplib::Request&) {
    return ApiReply{200, list_page(Provider::Google, {std::begin(google_items), std::end(google_items)})};
  });
  outlook_.script([](const httplib::Request&) {
    return ApiReply{200, list_page(Provider::Outlook, {R"({"id":"X","name":"Work","isDefaultCalendar":false,"color":"auto"})"})};
  });
  const std::string google_answer = fmt::format(
      R"([{{"id":"{}","name":"Team","primary":true,"color":"#9fe1e7"}},)"
      R"({{"id":"{}","name":"Calendar","primary":null,"color":null}},)"
      R"({{"id":"{}","name":"","primary":true,"color":null}}])",
      source_key(Provider::Google, "team-1"), source_key(Provider::Google, "bare"), source_key(Provider::Google, "empty"));
  // Listing twice answers the same keys.
  EXPECT_EQ(rig_.call("calendar_list_sources", Provider::Google), google_answer);
  EXPECT_EQ(rig_.call("calendar_list_sources", Provider::Google), google_answer);
  EXPECT_EQ(rig_.call("calendar_list_sources", Provider::Outlook),
            fmt::format(R"([{{"id":"{}","name":"Work","primary":false,"color":"auto"}}])",
                        source_key(Provider::Outlook, "X")));

  // Two of the four keys must fail for Google: "5" came from a numeric id and was never
  // remembered, and "X" was remembered for Outlook.
  const std::vector<std::string> keys = {source_key(Provider::Google, "team-1"), source_key(Provider::Google, "5"),
                                         source_key(Provider::Outlook, "X"), source_key(Provider::Google, "bare")};
  const auto resolved = resolve_sources(Provider::Google, keys);
  // Identifiers come back in the order of the keys asked for, not in listing order, and the keys
  // without a match are returned separately.
  EXPECT_EQ(resolved.found, (std::vector<std::string>{"team-1", "bare"}));
  EXPECT_EQ(resolved.unmatched, (std::vector<std::string>{keys[1], keys[2]}));

  // Two listings made two requests, so the list is fetched anew each time. The first page is asked
  // for without a query.
  EXPECT_EQ(google_.targets(), (std::vector<std::string>(2, "/calendar/v3/users/me/calendarList")));
  EXPECT_EQ(google_.hits().front().authorization, "Bearer google-at");
  EXPECT_EQ(outlook_.targets(), (std::vector<std::string>{"/v1.0/me/calendars"}));
  EXPECT_EQ(outlook_.hits().front().authorization, "Bearer outlook-at");

  // Disconnecting forgets the provider's keys, and only those.
  EXPECT_EQ(rig_.call("calendar_disconnect", Provider::Outlook), "null");
  // keys[2] is the key of Outlook's "X", the only Outlook calendar listed above.
  EXPECT_EQ(resolve_sources(Provider::Outlook, std::vector{keys[2]}).unmatched.size(), 1U);
  EXPECT_EQ(resolve_sources(Provider::Google, keys).found.size(), 2U);
}

TEST_F(CalendarListing, RefusalsAndUnreadableAnswers) {
  // The error text prefers the message inside "error", then error_description, then a string code
  // such as ErrorItemNotFound. A numeric code alone is not used: the trimmed body is shown
  // instead, and with an empty body the status number. Invalid UTF-8 in a body becomes U+FFFD.
  // With status 200, a body that is not JSON is an error, but valid JSON without a list of items
  // is an empty list.
  const struct {
    Provider provider;
    int status;
    std::string body;
    std::string answer;
  } cases[] = {
      {Provider::Google, 200, "<html>", "error: list calendars returned an invalid JSON response"},
      {Provider::Google, 401, R"({"error":{"code":401,"message":"Invalid Credentials"},"error_description":"x"})",
       "error: Google Calendar could not list calendars (HTTP 401): Invalid Credentials"},
      {Provider::Outlook, 503, "", "error: Outlook Calendar could not list calendars (HTTP 503): 503"},
      {Provider::Outlook, 429, R"({"error":{"code":"TooManyRequests","message":"Slow down"}})",
       "error: Outlook Calendar could not list calendars (HTTP 429): Slow down"},
      {Provider::Google, 400, R"({"error":"invalid_request","error_description":"Bad window"})",
       "error: Google Calendar could not list calendars (HTTP 400): Bad window"},
      {Provider::Outlook, 404, R"({"error":{"code":"ErrorItemNotFound"}})",
       "error: Outlook Calendar could not list calendars (HTTP 404): ErrorItemNotFound"},
      {Provider::Google, 403, " {\"error\":{\"code\":403}}\n",
       R"(error: Google Calendar could not list calendars (HTTP 403): {"error":{"code":403}})"},
      {Provider::Outlook, 500, "  broken \xFF body \n", "error: Outlook Calendar could not list calendars (HTTP 500): broken \uFFFD body"},
      {Provider::Outlook, 200, R"({"value":"not a list"})", "[]"},
      {Provider::Google, 200, R"({"kind":"calendar#calendarList"})", "[]"},
  };
  for (const auto& c : cases) {
    // Each case replaces the provider's script. The lambda holds c by reference, which is enough
    // because the call happens within the same round.
    api(c.provider).script([&](const httplib::Request&) { return ApiReply{c.status, c.body}; });
    EXPECT_EQ(rig_.call("calendar_list_sources", c.provider), c.answer) << c.status << " " << c.body;
  }
}

TEST_F(CalendarListing, GateAndTokenComeFirstAndAFailureRemembersNothing) {
  // The provider would answer with a calendar, so the refusals below can't come from the fake, and
  // any request that got through would show in hits().
  google_.script([](const httplib::Request&) { return ApiReply{200, list_page(Provider::Google, {R"({"id":"a"})"})}; });
  rig_.sharing_row(std::nullopt);
  EXPECT_EQ(rig_.call("calendar_list_sources", Provider::Google), "error: " + std::string(kSharingOffText));
  rig_.sharing_row("true");
  ASSERT_TRUE(rig_.call("calendar_disconnect", Provider::Google) == "null");
  EXPECT_EQ(rig_.call("calendar_list_sources", Provider::Google), "error: calendar provider is not connected");
  // Neither the closed gate nor the missing token let a request go out.
  EXPECT_TRUE(google_.hits().empty());
  // An unknown provider is refused while the arguments are read.
  EXPECT_EQ(rig_.call("calendar_list_sources", R"({"provider":"yahoo"})"),
            "error: invalid args `provider` for command `calendar_list_sources`: unknown variant `yahoo`, expected one "
            "of `google`, `outlook`");
}

TEST_F(CalendarListing, EveryPageIsReadInOrder) {
  // The slash in "p/2" makes the encoding visible: the request must carry p%2F2, and
  // get_param_value decodes it again for the comparison here.
  google_.script([](const httplib::Request& req) {
    return req.get_param_value("pageToken") == "p/2"
               ? ApiReply{200, list_page(Provider::Google, {R"({"id":"c"})"})}
               : ApiReply{200, list_page(Provider::Google, {R"({"id":"a"})", R"({"id":"b"})"}, "p/2")};
  });
  // Outlook names its next page by a full URL, unlike Google, whose answer holds only a token to
  // add to the same address.
  const std::string next = outlook_.origin() + "/v1.0/me/calendars?$skip=1";
  outlook_.script([&](const httplib::Request& req) {
    return req.target == "/v1.0/me/calendars"
               ? ApiReply{200, list_page(Provider::Outlook, {R"({"id":"x"})"}, next)}
               : ApiReply{200, list_page(Provider::Outlook, {R"({"id":"y"})"})};
  });
  // Returns the listed keys in answer order, so the comparisons below also check that pages are
  // joined in the order they were read.
  const auto ids = [&](Provider provider) {
    auto listed = json::parse(rig_.call("calendar_list_sources", provider)).value();
    std::vector<std::string> out;
    for (const auto& source : listed.as_array()) {
      out.push_back(source.as_object().find("id")->as_string());
    }
    return out;
  };
  EXPECT_EQ(ids(Provider::Google), (std::vector<std::string>{source_key(Provider::Google, "a"),
                                                             source_key(Provider::Google, "b"),
                                                             source_key(Provider::Google, "c")}));
  EXPECT_EQ(google_.targets(), (std::vector<std::string>{"/calendar/v3/users/me/calendarList",
                                                         "/calendar/v3/users/me/calendarList?pageToken=p%2F2"}));
  EXPECT_EQ(ids(Provider::Outlook),
            (std::vector<std::string>{source_key(Provider::Outlook, "x"), source_key(Provider::Outlook, "y")}));
  EXPECT_EQ(outlook_.targets(), (std::vector<std::string>{"/v1.0/me/calendars", "/v1.0/me/calendars?$skip=1"}));
  // Later pages need the bearer token as well, which is why the origin of a next link matters.
  EXPECT_EQ(outlook_.hits().back().authorization, "Bearer outlook-at");
}

// A next link is requested with the user's bearer token, so it is followed only if scheme, host
// and port match the Graph origin in use.
TEST_F(CalendarListing, NextLinksOffTheGraphOriginAreNotFollowed) {
  testing::FakeCalendarApi elsewhere([](const httplib::Request&) {
    return ApiReply{200, list_page(Provider::Outlook, {R"({"id":"stolen"})"})};
  });
  elsewhere.pin(rig_);
  // The four links differ from the origin by port, by plain http on the same host and port, by
  // having no scheme and host at all, and by having an empty host.
  for (const std::string& next : {elsewhere.origin() + "/v1.0/me/calendars?$skip=1",
                                  fmt::format("http://localhost:{}/v1.0/me/calendars", outlook_.port()),
                                  std::string("/v1.0/me/calendars?$skip=1"), std::string("https://")}) {
    outlook_.script([&](const httplib::Request&) {
      return ApiReply{200, list_page(Provider::Outlook, {R"({"id":"x"})"}, next)};
    });
    // A refused link ends the list without an error: the calendars of the first page are still
    // returned.
    EXPECT_EQ(rig_.call("calendar_list_sources", Provider::Outlook),
              fmt::format(R"([{{"id":"{}","name":"Calendar","primary":null,"color":null}}])",
                          source_key(Provider::Outlook, "x")))
        << next;
  }
  EXPECT_TRUE(elsewhere.hits().empty());
  // One request for each of the four links, so no second page was asked for from the right server
  // either.
  EXPECT_EQ(outlook_.hits().size(), 4U);
}

TEST_F(CalendarListing, EndlessPagesStopAtTheLimitAndSaySo) {
  // Every reply names another page, so without a limit the listing would never end.
  google_.script([](const httplib::Request&) {
    return ApiReply{200, list_page(Provider::Google, {R"({"id":"same"})"}, "again")};
  });
  ::testing::internal::CaptureStderr();
  auto listed = json::parse(rig_.call("calendar_list_sources", Provider::Google));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(listed && listed->is_array());
  // Each page adds its item even though the id is the same every time: repeated calendars are not
  // merged, so the size equals the number of pages read.
  EXPECT_EQ(listed->as_array().size(), kMaxCalendarPages);
  EXPECT_EQ(google_.hits().size(), kMaxCalendarPages);
  // The logged address is that of the list itself, without the pageToken of the page where reading
  // stopped.
  EXPECT_EQ(logged, fmt::format("Google Calendar list calendars: the list was cut at 100 pages "
                                "({}/calendar/v3/users/me/calendarList)\n",
                                calendar_api_base(rig_.app(), Provider::Google)));

  // A list that ends on its last allowed page is whole: nothing is logged.
  google_.script([](const httplib::Request& request) {
    const std::string token = request.get_param_value("pageToken");
    // The first request has no token and is page 0; "p1" is page 1, and so on. With a limit of
    // 100, the request with "p99" gets the reply without a next token, so the list ends exactly on
    // the hundredth page.
    const std::size_t page = token.empty() ? 0 : std::stoul(token.substr(1));
    return ApiReply{200, page + 1 == kMaxCalendarPages
                             ? list_page(Provider::Google, {R"({"id":"end"})"})
                             : list_page(Provider::Google, {R"({"id":"same"})"}, fmt::format("p{}", page + 1))};
  });
  ::testing::internal::CaptureStderr();
  listed = json::parse(rig_.call("calendar_list_sources", Provider::Google));
  // Reaching the limit is not enough for the message; there must also be a further page that was
  // left unread.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(listed && listed->is_array());
  EXPECT_EQ(listed->as_array().size(), kMaxCalendarPages);
}

}  // namespace
}  // namespace corvane::calendar
