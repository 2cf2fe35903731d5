// Plugin Google sign-in against a fake Google on loopback TLS, through the
// command table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "extensions/plugin_oauth.h"
#include "sync/sign_in_rig.h"

namespace corvane::extensions {
namespace {

using corvane::testing::call;
using sync::testing::FakeGoogle;
using sync::testing::query_map;
using sync::testing::SignInRig;

// The stored copy of the client secret. Sign-in falls back to it when the environment variable is
// unset or blank.
const app::SecretEntry kClientSecret{"com.corvane.google.plugin-client", "client_secret"};
constexpr const char* kSecretVariable = "CORVANE_SYNC_GOOGLE_CLIENT_SECRET";

// Lets form fields be compared without regard to order. A repeated name keeps its last value, so
// size() counts distinct names.
std::map<std::string, std::string> form_map(const std::string& body) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : common::form_decode(body)) {
    out[k] = v;
  }
  return out;
}

// Joins a scripted Google to the app rig, then signs in and refreshes through the app's commands.
// rig_ must stay declared before google_, which is built from it.
class PluginSignIn : public ::testing::Test {
 protected:
  // The variable is cleared first, because a value inherited from the shell would win over the
  // stored secret written here.
  PluginSignIn() {
    ::unsetenv(kSecretVariable);
    rig_.secrets().write(kClientSecret, "stored-secret", [](app::SecretResult<void>) {});
  }
  std::string login(const std::string& provider) {
    return call(rig_.app(), "plugin_google_login", json::write(json::Object{{"provider", provider}}));
  }
  std::string refresh(const std::string& token, const std::string& provider = "google.identity") {
    return call(rig_.app(), "plugin_google_access_token",
                json::write(json::Object{{"provider", provider}, {"refreshToken", token}}));
  }

  SignInRig rig_;
  FakeGoogle google_{rig_};
};

TEST_F(PluginSignIn, DriveSignInSendsTheRequestsInOrder) {
  google_.answer(200, R"({"access_token":"at","refresh_token":"rt","expires_in":7200,"scope":"x"})");
  EXPECT_EQ(login("google.drive.file"), R"({"refreshToken":"rt","accessToken":"at","expiresIn":7200})");

  const auto opened = rig_.opener().opened();
  ASSERT_EQ(opened.size(), 1U);
  // The state, the challenge and the redirect address can differ from run to run, so they are read
  // from the opened URL and put back into the expected text. The rest, parameter order included,
  // is compared literally.
  auto params = query_map(opened[0]);
  EXPECT_EQ(opened[0],
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=plugin-client.apps.example&redirect_uri=" +
                common::form_encode(params["redirect_uri"]) +
                "&response_type=code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&state=" +
                params["state"] + "&code_challenge=" + params["code_challenge"] +
                "&code_challenge_method=S256&access_type=offline&prompt=consent");

  const auto seen = google_.seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].path, "/token");
  EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
  auto form = form_map(seen[0].body);
  // Exactly the six fields checked below, so an extra one would fail here.
  EXPECT_EQ(form.size(), 6U);
  EXPECT_EQ(form["code"], "4/0Ab c");
  EXPECT_EQ(form["client_id"], "plugin-client.apps.example");
  EXPECT_EQ(form["client_secret"], "stored-secret");
  EXPECT_EQ(form["redirect_uri"], params["redirect_uri"]);
  EXPECT_EQ(form["grant_type"], "authorization_code");
  // PKCE ties the two steps together: hashing the verifier from the token request must give the
  // challenge sent earlier through the browser.
  EXPECT_EQ(sync::pkce_challenge(form["code_verifier"]), params["code_challenge"]);
  EXPECT_EQ(rig_.window().shown(), 1);
}

TEST_F(PluginSignIn, IdentitySignInAndMissingMembers) {
  // Identity sign-in drops the refresh token it is given, and a missing expires_in becomes 3600
  // seconds.
  google_.answer(200, R"({"access_token":"at","id_token":"it","refresh_token":"ignored"})");
  EXPECT_EQ(login("google.identity"), R"({"accessToken":"at","expiresIn":3600,"idToken":"it"})");
  EXPECT_NE(rig_.opener().opened()[0].find("&scope=openid+email+profile&"), std::string::npos);

  // Which member is required depends on the provider: id_token for identity, refresh_token for
  // Drive.
  google_.answer(200, R"({"access_token":"at","refresh_token":"rt"})");
  EXPECT_EQ(login("google.identity"), "error: Google's response had no id_token");
  google_.answer(200, R"({"access_token":"at","id_token":"it"})");
  EXPECT_EQ(login("google.drive.file"), "error: Google's response had no refresh_token");
}

TEST_F(PluginSignIn, UnknownProvidersOpenNothing) {
  // Names match exactly, case included, and are refused before a browser opens or a request goes
  // out.
  for (const std::string provider : {"Google.Drive.File", "google.drive", "GOOGLE.IDENTITY", ""}) {
    EXPECT_EQ(login(provider), "error: unknown sign-in provider: " + provider);
    EXPECT_EQ(refresh("rt", provider), "error: unknown sign-in provider: " + provider);
  }
  EXPECT_TRUE(rig_.opener().opened().empty());
  EXPECT_TRUE(google_.seen().empty());
}

TEST_F(PluginSignIn, TokenAnswersRead) {
  // expires_in counts only as a non-negative integer: 0 stays 0, while "7200", 1.5 and -5 give
  // 3600. An error member wins over an access_token in the same body. The text shown is
  // error_description if that is a string, otherwise error if that is one, otherwise "unknown
  // error".
  const std::pair<std::string, std::string> cases[] = {
      {R"({"access_token":"a","expires_in":0})", R"({"accessToken":"a","expiresIn":0})"},
      {R"({"access_token":"a","expires_in":"7200"})", R"({"accessToken":"a","expiresIn":3600})"},
      {R"({"access_token":"a","expires_in":1.5})", R"({"accessToken":"a","expiresIn":3600})"},
      {R"({"access_token":"a","expires_in":-5})", R"({"accessToken":"a","expiresIn":3600})"},
      {R"({"expires_in":10})", "error: Google's response had no access_token"},
      {R"({"access_token":7})", "error: Google's response had no access_token"},
      {R"({"error":null})", "error: Google refused the request: unknown error"},
      {R"({"error":"invalid_grant"})", "error: Google refused the request: invalid_grant"},
      {R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
       "error: Google refused the request: Token has been expired or revoked."},
      {R"({"error":{"code":400},"error_description":7,"access_token":"a"})",
       "error: Google refused the request: unknown error"},
  };
  for (const auto& [body, expected] : cases) {
    // Status 400 goes with all of these bodies, so the rows that succeed show that the body
    // decides, not the status.
    google_.answer(400, body);
    EXPECT_EQ(refresh(""), expected) << body;
  }
  google_.answer(502, "<html><body>Bad Gateway</body></html>");
  EXPECT_TRUE(refresh("rt").starts_with("error: Google returned an unreadable response: ")) << refresh("rt");

  // The first request was made with an empty token, which is sent as an empty field rather than
  // left out or refused beforehand.
  auto form = form_map(google_.seen()[0].body);
  EXPECT_EQ(form, (std::map<std::string, std::string>{{"refresh_token", ""},
                                                      {"client_id", "plugin-client.apps.example"},
                                                      {"client_secret", "stored-secret"},
                                                      {"grant_type", "refresh_token"}}));
}

TEST_F(PluginSignIn, ClientSecretAndClientId) {
  google_.answer(200, R"({"access_token":"a"})");
  ::setenv(kSecretVariable, " \t ", 1);
  // Blank space alone counts as unset, so the stored secret is used.
  EXPECT_EQ(refresh("rt"), R"({"accessToken":"a","expiresIn":3600})");
  EXPECT_EQ(form_map(google_.seen().back().body)["client_secret"], "stored-secret");

  ::setenv(kSecretVariable, "  env-secret", 1);
  EXPECT_EQ(refresh("rt"), R"({"accessToken":"a","expiresIn":3600})");
  // A value that is not blank is sent as it stands, leading spaces included.
  EXPECT_EQ(form_map(google_.seen().back().body)["client_secret"], "  env-secret");

  ::unsetenv(kSecretVariable);
  rig_.secrets().remove(kClientSecret, [](app::SecretResult<void>) {});
  // No secret is left in either place, so sign-in stops before the browser opens. An empty client
  // id, tried next with a secret present, gives the same answer.
  EXPECT_EQ(login("google.identity"), "error: Google sign-in is not set up in this build");
  ::setenv(kSecretVariable, "s", 1);
  rig_.addresses().set(config::Outside::PluginGoogleClientId, "");
  EXPECT_EQ(login("google.identity"), "error: Google sign-in is not set up in this build");
  EXPECT_EQ(refresh("rt"), "error: Google sign-in is not set up in this build");
  EXPECT_TRUE(rig_.opener().opened().empty());
  ::unsetenv(kSecretVariable);
}

TEST_F(PluginSignIn, SilentTokenServerTimesOut) {
  rig_.timeouts({std::chrono::seconds(2), std::chrono::milliseconds(150)});
  // The answer comes after 600 ms, past the 150 ms limit but within the 2 s one, so the shorter
  // limit is what ends the token request.
  google_.answer(200, R"({"access_token":"a"})", std::chrono::milliseconds(600));
  const std::string answer = login("google.identity");
  EXPECT_TRUE(answer.starts_with("error: Google token request failed: ")) << answer;
  // Leaving out the first letter lets both "Timed out" and "timed out" match.
  EXPECT_NE(answer.find("imed out"), std::string::npos) << answer;
}

TEST_F(PluginSignIn, RevokeIgnoresTheAnswerButNotAnUnreachableGoogle) {
  google_.answer(400, R"({"error":"invalid_token"})");
  // An error answer from Google still ends in null; reaching Google is what counts.
  EXPECT_EQ(call(rig_.app(), "plugin_google_revoke", R"({"refreshToken":"r t"})"), "null");
  ASSERT_EQ(google_.seen().size(), 1U);
  EXPECT_EQ(google_.seen()[0].path, "/revoke");
  EXPECT_EQ(google_.seen()[0].body, "token=r+t");

  // Nothing is expected to listen on port 1, so the connection itself fails, and that is reported.
  rig_.addresses().set(config::Outside::GoogleRevokeUrl, "https://localhost:1/revoke");
  const std::string answer = call(rig_.app(), "plugin_google_revoke", R"({"refreshToken":"rt"})");
  EXPECT_TRUE(answer.starts_with("error: Could not reach Google to revoke access: ")) << answer;
}

}  // namespace
}  // namespace corvane::extensions
