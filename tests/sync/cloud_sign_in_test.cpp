// Cloud sign-in through the command table: the endpoint rules, the browser
// round trip to a plain loopback exchange endpoint, and the session removal.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "sign_in_rig.h"
#include "sync/cloud_oauth_commands.h"

namespace corvane::sync {
namespace {

using corvane::testing::call;
using testing::FakeServer;
using testing::query_map;
using testing::SignInRig;

// The one answer expected for every endpoint in the refusal table, whether the text is blank, the
// scheme is wrong or the host is.
constexpr std::string_view kRefused = "error: Cloud endpoint must use HTTPS (or localhost during development)";

// Building the arguments with json::write escapes tabs and line breaks in an endpoint, so they
// reach the command unchanged. The result is the raw answer text, either JSON or a line starting
// with "error: ".
std::string login(SignInRig& rig, const std::string& endpoint) {
  return call(rig.app(), "cloud_google_login", json::write(json::Object{{"endpoint", endpoint}}));
}

TEST(CloudSignIn, EndpointsRefusedBeforeAnythingHappens) {
  SignInRig rig;
  for (const std::string endpoint :
       {"", "   ", "HTTPS://corvane.example", "Http://localhost", "ftp://corvane.example", "http://127.0.0.1:8080",
        "http://corvane.example", "https://", "https:///", "http://localhost.evil.example",
        "http://localhost@evil.example", "http://localhost:80@evil.example/x", "http://localhostx:80"}) {
    EXPECT_EQ(login(rig, endpoint), kRefused) << endpoint;
  }
  EXPECT_TRUE(rig.opener().opened().empty());
}

TEST(CloudSignIn, EndpointsNormalised) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t https://corvane.example/api/// \n", "https://corvane.example/api"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://localhost", "http://localhost"},
      {"http://localhost/base", "http://localhost/base"},
  };
  // Blanks at both ends go first, then all trailing slashes: "/api/// " becomes "/api". Port and
  // inner path stay as given.
  for (const auto& [given, normalised] : cases) {
    auto r = normalize_cloud_endpoint(given);
    ASSERT_TRUE(r.has_value()) << given;
    EXPECT_EQ(r->url, normalised);
  }
}

class CloudExchange : public ::testing::Test {
 protected:
  CloudExchange() {
    rig_.addresses().set(config::Outside::HttpConnectTo, fmt::format("localhost:{0}:127.0.0.1:{0}", server_.port()));
  }
  // The blanks and the double slash make each login here pass through normalisation; without it
  // the path seen by the server would not be the plain "/v1/auth/google/exchange".
  std::string endpoint() const { return fmt::format("  http://localhost:{}//  ", server_.port()); }

  SignInRig rig_;
  FakeServer<httplib::Server> server_;
};

TEST_F(CloudExchange, RoundTripSendsCodeVerifierAndRedirect) {
  // On a 2xx status the body comes back whole as a JSON string, so its "error" member must not be
  // taken for a failure.
  server_.answer(200, R"({"session":"s","error":"kept as it is"})");
  EXPECT_EQ(login(rig_, endpoint()), R"("{\"session\":\"s\",\"error\":\"kept as it is\"}")");

  const auto opened = rig_.opener().opened();
  ASSERT_EQ(opened.size(), 1U);
  // Redirect, state and challenge are not known in advance, so they are read from the opened
  // address and put back into the expected one, which fixes the order and encoding of everything
  // else.
  auto params = query_map(opened[0]);
  const std::string redirect = params["redirect_uri"];
  EXPECT_EQ(opened[0], "https://accounts.google.com/o/oauth2/v2/auth?client_id=cloud-client.apps.example&redirect_uri=" +
                           common::form_encode(redirect) +
                           "&response_type=code&scope=openid+email+profile&state=" + params["state"] +
                           "&code_challenge=" + params["code_challenge"] +
                           "&code_challenge_method=S256&access_type=online&prompt=select_account");
  EXPECT_TRUE(std::regex_match(redirect, std::regex("http://127\\.0\\.0\\.1:[0-9]+")));

  const auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].path, "/v1/auth/google/exchange");
  EXPECT_EQ(seen[0].content_type, "application/json");
  std::smatch m;
  // The code holds a slash and a space, so it must arrive here decoded from the redirect's query.
  // The raw string needs its own delimiter because the pattern contains a parenthesis followed by
  // a quote.
  ASSERT_TRUE(std::regex_match(seen[0].body, m,
                               std::regex(R"re(\{"code":"4/0Ab c","code_verifier":"([A-Za-z0-9_-]{43})","redirect_uri":"(.*)"\})re")))
      << seen[0].body;
  // Ties the two requests together: the challenge shown to the browser must derive from the
  // verifier sent to the exchange, and the redirect must be the same in both.
  EXPECT_EQ(pkce_challenge(m[1].str()), params["code_challenge"]);
  EXPECT_EQ(m[2].str(), redirect);
  EXPECT_EQ(rig_.window().shown(), 1);
  // The browser reads the result page on its own thread, which may finish after the sign-in answered.
  for (int i = 0; i < 500 && rig_.pages().empty(); ++i) {
    // 500 tries of 10 ms bound the wait to about five seconds, after which the assertion below
    // fails instead of the test hanging.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(rig_.pages().size(), 1U);
  EXPECT_TRUE(rig_.pages()[0].ends_with(oauth_result_page(true)));
}

TEST_F(CloudExchange, AnswersOutside2xx) {
  // A 204 counts as success and gives an empty JSON string. Outside 2xx the body's "error" is used
  // only when it is a string, as for 400; an object (401), HTML (502) or an empty body (599) falls
  // back to the status line.
  const std::tuple<int, std::string, std::string> cases[] = {
      {204, "", R"("")"},
      {400, R"({"error":"code already used"})", "error: code already used"},
      {401, R"({"error":{"message":"no"}})", "error: Corvane sign-in failed (401 Unauthorized)"},
      {502, "<html><body>Bad gateway</body></html>", "error: Corvane sign-in failed (502 Bad Gateway)"},
      {599, "", "error: Corvane sign-in failed (599 <unknown status code>)"},
  };
  for (const auto& [status, body, expected] : cases) {
    server_.answer(status, body);
    EXPECT_EQ(login(rig_, endpoint()), expected) << status;
  }
}

TEST_F(CloudExchange, SilentServerTimesOutInsideTheRequestText) {
  rig_.timeouts({std::chrono::seconds(2), std::chrono::milliseconds(150)});
  // The answer is held back for 600 ms against the 150 ms limit above, so the time-out comes
  // first.
  server_.answer(200, "{}", std::chrono::milliseconds(600));
  const std::string answer = login(rig_, endpoint());
  EXPECT_TRUE(answer.starts_with("error: Corvane sign-in request failed: ")) << answer;
  // Leaving out the first letter accepts both "Timed out" and "timed out".
  EXPECT_NE(answer.find("imed out"), std::string::npos) << answer;
}

TEST(CloudSignIn, FailuresBeforeTheExchange) {
  SignInRig rig;
  rig.opener().fail_with("no browser");
  EXPECT_EQ(login(rig, "https://corvane.example"), "error: Could not open Google sign-in: no browser");

  rig.opener().fail_with(std::nullopt);
  // This reply has neither a code nor a state, and it gets the general mismatch text, not a
  // message about the denial.
  rig.browse([](const auto&) { return std::string("error=access_denied"); });
  EXPECT_EQ(login(rig, "https://corvane.example"), "error: Sign-in failed: the reply did not match this request.");

  rig.addresses().set(config::Outside::CloudGoogleClientId, "");
  EXPECT_EQ(login(rig, "https://corvane.example"), "error: Google sign-in is not set up in this build");
  // Three logins but two openings: the failed opening counts, and the login without a client id
  // stops before the browser.
  EXPECT_EQ(rig.opener().opened().size(), 2U);
}

TEST(CloudAuthClear, RemovesTheSessionAndIsIdempotent) {
  SignInRig rig;
  // Must be the same pair that the command removes, or the token would still be found below.
  const app::SecretEntry entry{"com.corvane.cloud", "session"};
  rig.secrets().write(entry, "token", [](app::SecretResult<void>) {});
  EXPECT_EQ(call(rig.app(), "cloud_auth_clear", "{}"), "null");
  EXPECT_FALSE(rig.secrets().peek(entry).has_value());
  EXPECT_EQ(call(rig.app(), "cloud_auth_clear", "{}"), "null");

  // The error's kind selects the wording and its detail is appended.
  rig.secrets().fail_with(app::SecretError{app::SecretError::Kind::Unavailable, "no session bus"});
  EXPECT_EQ(call(rig.app(), "cloud_auth_clear", "{}"), "error: secure cloud session store unavailable: no session bus");
  rig.secrets().fail_with(app::SecretError{app::SecretError::Kind::Failed, "locked"});
  EXPECT_EQ(call(rig.app(), "cloud_auth_clear", "{}"), "error: secure cloud session removal failed: locked");
}

}  // namespace
}  // namespace corvane::sync
