// calendar_connect against a fake browser and a fake token server on TLS:
// the authorization URL, the code exchange, the store, one sign-in per
// provider, and what is refused before any socket opens.
#include <gtest/gtest.h>

#include <condition_variable>
#include <regex>
#include <thread>

#include "calendar/calendar_rig.h"
#include "common/form_encoding.h"
#include "sync/cloud_oauth.h"

namespace corvane::calendar {
namespace {

using sync::testing::query_map;
using namespace std::chrono_literals;
using testing::CalendarRig;

// Tests use this with regex_match, which must cover the whole text, so a state one character
// shorter or longer than 48 fails as well.
const std::regex kState("[A-Za-z0-9]{48}");
// PKCE allows a verifier of 43 to 128 characters, so 96 lies inside the range and no character
// here needs encoding.
const std::regex kVerifier("[A-Za-z0-9]{96}");

class CalendarConnect : public ::testing::Test {
 protected:
  // Sharing has to be on before any sign-in. Without this row every calendar_connect would be
  // answered with kSharingOffText.
  CalendarConnect() { rig_.sharing_row("true"); }
  CalendarRig rig_;
};

TEST_F(CalendarConnect, SignsInAndStoresTheTokenForEachProvider) {
  // Both providers receive this same answer. What differs between them is the request, which the
  // cases below spell out.
  rig_.server().answer(200, R"({"access_token":"at","expires_in":3600,"refresh_token":"rt","token_type":"Bearer"})");
  const struct {
    Provider provider;
    std::string endpoint;
    std::string client;
    std::string host;
    std::string scope;
    std::string extra;
    std::string token_path;
    std::string secret;
  } cases[] = {
      {Provider::Google, "https://accounts.google.com/o/oauth2/v2/auth", testing::kGoogleClient, "127.0.0.1",
       "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.readonly", "&access_type=offline&prompt=consent", "/token",
       "&client_secret=calendar+secret"},
      {Provider::Outlook, fmt::format("https://localhost:{}/common/oauth2/v2.0/authorize", rig_.server().port()),
       testing::kOutlookClient, "localhost", "offline_access+https%3A%2F%2Fgraph.microsoft.com%2FCalendars.Read", "",
       std::string(testing::kMicrosoftTokenPath), ""},
  };
  // The cases share one rig, so opened URLs and token requests pile up. Entry i belongs to case i,
  // and the size checks of i + 1 show that each sign-in opened one page and sent one token
  // request.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Taken before the call, so that it can serve as the lower bound for the stored expiry.
    const std::uint64_t before = now_seconds();
    EXPECT_EQ(rig_.call("calendar_connect", c.provider),
              fmt::format(R"({{"provider":"{}","connected":true}})", provider_text(c.provider)));

    const auto opened = rig_.sign_in().opener().opened();
    ASSERT_EQ(opened.size(), i + 1);
    auto params = query_map(opened[i]);
    const std::string redirect = params["redirect_uri"];
    EXPECT_TRUE(std::regex_match(redirect, std::regex("http://" + c.host + ":[0-9]+"))) << redirect;
    EXPECT_TRUE(std::regex_match(params["state"], kState)) << params["state"];
    // The whole URL is compared, which also fixes the order of its parameters. State, redirect
    // port and challenge differ per run, so they are fed back from the URL itself and checked on
    // their own: the first two by pattern, the challenge against the verifier further down.
    EXPECT_EQ(opened[i], c.endpoint + "?client_id=" + common::form_encode(c.client) +
                             "&redirect_uri=" + common::form_encode(redirect) + "&response_type=code&scope=" +
                             c.scope + "&state=" + params["state"] + "&code_challenge=" + params["code_challenge"] +
                             "&code_challenge_method=S256" + c.extra);

    const auto seen = rig_.server().seen();
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen[i].path, c.token_path);
    EXPECT_EQ(seen[i].content_type, "application/x-www-form-urlencoded");
    std::smatch m;
    // The last group takes whatever follows the grant type. For Outlook it must be empty, which
    // proves that no client secret is sent. The code is matched in its encoded form: 4%2F0Ab+c
    // stands for "4/0Ab c".
    ASSERT_TRUE(std::regex_match(seen[i].body, m, std::regex("client_id=(.*)&code=4%2F0Ab\\+c&code_verifier=(.*)"
                                                             "&redirect_uri=(.*)&grant_type=authorization_code(.*)")))
        << seen[i].body;
    EXPECT_EQ(m[1].str(), common::form_encode(c.client));
    const std::string verifier = m[2].str();
    EXPECT_TRUE(std::regex_match(verifier, kVerifier)) << verifier;
    // The challenge went to the browser and the verifier to the token server. Only if they belong
    // together will a real provider accept the exchange.
    EXPECT_EQ(sync::pkce_challenge(verifier), params["code_challenge"]);
    EXPECT_EQ(m[3].str(), common::form_encode(redirect));
    EXPECT_EQ(m[4].str(), c.secret);

    auto token = load_token(rig_.app(), c.provider);
    ASSERT_TRUE(token && *token);
    EXPECT_EQ((*token)->access_token, "at");
    EXPECT_EQ((*token)->refresh_token, "rt");
    // The stored expiry is 60 seconds earlier than the answer says: 3600 - 60 = 3540. The call may
    // cross a second, so the value is held between the times read before and after it.
    EXPECT_GE((*token)->expires_at, before + 3540);
    EXPECT_LE((*token)->expires_at, now_seconds() + 3540);
  }
  EXPECT_EQ(rig_.sign_in().window().shown(), 2) << "the window comes forward after each redirect";

  // Connecting again replaces the token; an answer without refresh token or
  // lifetime stores none and 59 minutes.
  rig_.server().answer(200, R"({"access_token":"second"})");
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Google), R"({"provider":"google","connected":true})");
  auto token = load_token(rig_.app(), Provider::Google);
  ASSERT_TRUE(token && *token);
  EXPECT_EQ((*token)->access_token, "second");
  // The "rt" of the first sign-in must not survive beside the new access token.
  EXPECT_EQ((*token)->refresh_token, std::nullopt);
}

TEST_F(CalendarConnect, RefusedBeforeAnySocketOpens) {
  const struct {
    std::optional<std::string> sharing;
    Provider provider;
    std::function<void(CalendarRig&)> setup;
    std::string answer;
  } cases[] = {
      {std::nullopt, Provider::Google, nullptr, "error: " + std::string(kSharingOffText)},
      {"false", Provider::Outlook, nullptr, "error: " + std::string(kSharingOffText)},
      {"True", Provider::Google, nullptr, "error: " + std::string(kSharingOffText)},
      {"true", Provider::Google,
       [](CalendarRig& rig) { rig.secrets().remove(testing::kClientSecretEntry, [](app::SecretResult<void>) {}); },
       "error: Google calendar sign-in is not set up in this build"},
      {"true", Provider::Outlook,
       [](CalendarRig& rig) { rig.sign_in().addresses().set(config::Outside::MicrosoftClientId, " \t"); },
       "error: Outlook calendar sign-in is not set up in this build"},
  };
  // The sharing value is compared exactly, so a missing row, "false" and "True" all count as off.
  // A client identifier made of blanks counts as not set up, just like a removed client secret.
  for (const auto& c : cases) {
    // Each case gets a fresh rig, because the setups remove secrets or change addresses, and the
    // checks for no opened page and no request need empty records.
    CalendarRig rig;
    rig.sharing_row(c.sharing);
    if (c.setup) {
      c.setup(rig);
    }
    EXPECT_EQ(rig.call("calendar_connect", c.provider), c.answer);
    EXPECT_TRUE(rig.sign_in().opener().opened().empty());
    EXPECT_TRUE(rig.server().seen().empty());
  }
  // Provider names are case-sensitive. This fails while the arguments are read, although sharing
  // is on in the fixture's rig.
  EXPECT_EQ(rig_.call("calendar_connect", R"({"provider":"Google"})"),
            "error: invalid args `provider` for command `calendar_connect`: unknown variant `Google`, expected one "
            "of `google`, `outlook`");
}

TEST_F(CalendarConnect, OneSignInPerProviderAtATime) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int waiting = 0;
  // The Google consent page waits until released; Outlook's answers at once.
  rig_.sign_in().browse([&](const std::map<std::string, std::string>& params) {
    if (params.at("redirect_uri").starts_with("http://127.0.0.1")) {
      std::unique_lock lock(mutex);
      ++waiting;
      changed.notify_all();
      // Waiting gives up the mutex, so the test thread can read the counter and later set the
      // flag.
      changed.wait(lock, [&] { return release; });
    }
    return sync::testing::grant(params);
  });
  rig_.server().answer(200, R"({"access_token":"at"})");
  // Sent without waiting for the answer, so this sign-in stays open while the others are tried.
  // Its answer is collected at the end.
  auto first = corvane::testing::send(rig_.app(), "calendar_connect", R"({"provider":"google"})");
  {
    // The second Google call may start only once the first has reached the consent page. Otherwise
    // it could win the race and be the one that is accepted.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting == 1; });
  }
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Google),
            "error: a sign-in for this provider is already in progress");
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Outlook), R"({"provider":"outlook","connected":true})");
  {
    // The checks above are EXPECT, not ASSERT: an early return would skip this release and leave
    // the consent page waiting.
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
  EXPECT_EQ(first.box->wait(), R"({"provider":"google","connected":true})");
  EXPECT_EQ(rig_.sign_in().opener().opened().size(), 2U) << "the refused sign-in opened nothing";
}

TEST_F(CalendarConnect, FailuresLeaveTheProviderFreeAndTheTokenInPlace) {
  rig_.put_token(Provider::Google, StoredToken{"old", "old-refresh", 42});
  // The raw stored text is kept, so a change to any part of the token would show, not just to its
  // access token.
  const std::string old = *rig_.stored(Provider::Google);

  // Nobody comes back: the wait ends, and the next sign-in starts at once.
  rig_.timeouts().redirect_wait = 100ms;
  // The page is opened but nothing follows the redirect, so the sign-in can end only by its time
  // limit.
  rig_.sign_in().opener().follow([](const std::string&) {});
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Google), "error: Sign-in timed out. Try again.");

  rig_.sign_in().browse([](const std::map<std::string, std::string>& params) {
    return "error=access_denied&state=" + common::form_encode(params.at("state"));
  });
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Google), "error: Sign-in was declined (access_denied).");

  // Consent is granted from here on, so the next failure arises later, in the code exchange.
  rig_.sign_in().browse(sync::testing::grant);
  rig_.server().answer(400, R"({"error":"invalid_grant","error_description":"Bad code"})");
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Google),
            "error: Google rejected the OAuth token exchange (invalid_grant): Bad code");

  rig_.sign_in().opener().fail_with("no handler for https");
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Google), "error: no handler for https");
  // Must be cleared, or the remaining sign-ins would stop at the browser and never reach the token
  // server.
  rig_.sign_in().opener().fail_with(std::nullopt);

  // A token server that stays silent past the request time-out.
  rig_.timeouts().request = 200ms;
  // The answer comes after 1500 ms, well past the 200 ms limit. The message speaks in whole
  // seconds and gives 1 even for this shorter limit.
  rig_.server().answer(200, R"({"access_token":"late"})", 1500ms);
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Google), "error: Google did not answer within 1 second.");
  EXPECT_EQ(rig_.stored(Provider::Google), old);

  // A success after five different failures shows that none of them left the provider marked as
  // busy.
  rig_.server().answer(200, R"({"access_token":"new"})");
  EXPECT_EQ(rig_.call("calendar_connect", Provider::Google), R"({"provider":"google","connected":true})");
  EXPECT_NE(rig_.stored(Provider::Google), old);
}

}  // namespace
}  // namespace corvane::calendar
