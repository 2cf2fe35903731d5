// The calendar's client settings, expiry rule, token-endpoint answers and the
// stored token record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "calendar/calendar_rig.h"

namespace corvane::calendar {
namespace {

using testing::CalendarRig;

// Checks the pieces that turn settings and token-endpoint answers into a stored token: which
// setting values count, how a lifetime becomes an expiry time, how an answer is parsed or refused,
// and how the record is written and read back. The expiry and answer tests call plain functions
// with tables of cases, while the client and store tests work through a CalendarRig and its
// in-memory secret store. The exact error texts are part of what is checked.
TEST(CalendarSettings, BlankOrBrokenValuesDoNotCount) {
  // Blank means nothing but whitespace, and the ideographic space U+3000 counts as such. Bytes
  // that are not UTF-8 are refused as well. A value that counts is returned untouched, with its
  // padding, so blankness is tested without trimming the result.
  const struct {
    const char* value;
    std::optional<std::string> used;
  } cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\t\u3000\n", std::nullopt},
      {"\xff\xfe", std::nullopt},
      {" padded id ", " padded id "},
      {"id", "id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usable_setting(c.value), c.used) << (c.value != nullptr ? c.value : "(unset)");
  }
}

TEST(CalendarSettings, ClientIdsAndSecretComeFromTheirSettingsOnly) {
  CalendarRig rig;
  auto& addresses = rig.sign_in().addresses();
  addresses.set(config::Outside::GoogleClientId, "   ");
  addresses.set(config::Outside::MicrosoftClientId, " ms-client ");
  EXPECT_EQ(client_id(rig.app(), Provider::Google).error(), "Google calendar sign-in is not set up in this build");
  EXPECT_EQ(client_id(rig.app(), Provider::Outlook).value(), " ms-client ");
  // The rig's store holds a client secret at this point, but it belongs to Google: Outlook has
  // none.
  EXPECT_EQ(client_secret(rig.app(), Provider::Outlook), std::nullopt);

  addresses.set(config::Outside::GoogleClientId, "g");
  // Expects the stored secret, so CORVANE_GOOGLE_CLIENT_SECRET must not be set when the test
  // starts.
  EXPECT_EQ(client_settings(rig.app(), Provider::Google)->secret, std::string(testing::kGoogleSecret));
  // The variable wins over the store; a blank variable does not count.
  ASSERT_EQ(::setenv("CORVANE_GOOGLE_CLIENT_SECRET", "  ", 1), 0);
  EXPECT_EQ(client_secret(rig.app(), Provider::Google), std::string(testing::kGoogleSecret));
  ASSERT_EQ(::setenv("CORVANE_GOOGLE_CLIENT_SECRET", " from env", 1), 0);
  EXPECT_EQ(client_secret(rig.app(), Provider::Google), " from env");
  // Must come before the stored secret is removed: with the variable still set, Google would keep
  // a secret and the check for a missing one would fail. The environment is also shared with later
  // tests in the process.
  ASSERT_EQ(::unsetenv("CORVANE_GOOGLE_CLIENT_SECRET"), 0);

  // Without any secret Google is not set up, also for the status.
  rig.secrets().remove(testing::kClientSecretEntry, [](app::SecretResult<void>) {});
  // The client id "g" is still set, so here the missing secret alone causes the refusal. The text
  // is the same as for a missing id.
  EXPECT_EQ(client_settings(rig.app(), Provider::Google).error(),
            "Google calendar sign-in is not set up in this build");
  EXPECT_EQ(rig.call("calendar_oauth_status", Provider::Google),
            R"({"provider":"google","configured":false,"connected":false})");
  addresses.set(config::Outside::MicrosoftClientId, "");
  EXPECT_EQ(rig.call("calendar_oauth_status", Provider::Outlook),
            R"({"provider":"outlook","configured":false,"connected":false})");
}

TEST(CalendarExpiry, LifetimeLessAMinuteSaturated) {
  constexpr std::uint64_t kNow = 1'700'000'000;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The expiry is now + (lifetime - 60), with both steps saturating, and 3600 is assumed when no
  // lifetime is given. So 61 gives now + 1, while 30 stops at zero and gives now. A lifetime of
  // kMax - kNow + 60 lands exactly on kMax without overflow, and a missing lifetime at kMax - 10
  // would pass the maximum and is held there.
  const struct {
    std::optional<std::uint64_t> expires_in;
    std::uint64_t now;
    std::uint64_t expires_at;
  } cases[] = {
      {3600, kNow, kNow + 3540}, {61, kNow, kNow + 1},    {60, kNow, kNow},      {30, kNow, kNow},
      {0, kNow, kNow},           {std::nullopt, kNow, kNow + 3540}, {kMax, kNow, kMax}, {kMax - kNow, kNow, kMax - 60}, {kMax - kNow + 60, kNow, kMax},
      {std::nullopt, kMax - 10, kMax}, {3600, 0, 3540},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expires_at_for(c.expires_in, c.now), c.expires_at)
        << (c.expires_in ? std::to_string(*c.expires_in) : "none") << " at " << c.now;
  }
}

TEST(CalendarTokenAnswer, RefusalsAndInvalidAnswers) {
  // For a refusal, a string "error" becomes the code in brackets, otherwise token_exchange_failed
  // stands there. The text after the colon is the description if it is not empty. Without a JSON
  // error to read, it is the trimmed body, or the status number when the body is empty. An empty
  // description beside a valid code gives the status, not the raw JSON.
  const struct {
    Provider provider;
    long status;
    std::string body;
    std::string error;
  } cases[] = {
      {Provider::Google, 400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
       "Google rejected the OAuth token exchange (invalid_grant): Token has been expired or revoked."},
      {Provider::Outlook, 401, "", "Microsoft rejected the OAuth token exchange (token_exchange_failed): 401"},
      {Provider::Google, 429, "  Too many requests, slow down\n",
       "Google rejected the OAuth token exchange (token_exchange_failed): Too many requests, slow down"},
      {Provider::Outlook, 503, "\tService Unavailable ",
       "Microsoft rejected the OAuth token exchange (token_exchange_failed): Service Unavailable"},
      {Provider::Google, 400, R"({"error":7,"error_description":["x"]})",
       R"(Google rejected the OAuth token exchange (token_exchange_failed): {"error":7,"error_description":["x"]})"},
      {Provider::Outlook, 400, R"({"error":"invalid_request","error_description":""})",
       "Microsoft rejected the OAuth token exchange (invalid_request): 400"},
      {Provider::Google, 200, R"({"token_type":"Bearer"})",
       "OAuth token response was invalid: missing field `access_token` at line 1 column 23"},
      {Provider::Outlook, 200, R"({"access_token":"a","access_token":"b"})",
       "OAuth token response was invalid: duplicate field `access_token` at line 1 column 34"},
      {Provider::Google, 204, "", "OAuth token response was invalid: EOF while parsing a value at line 1 column 0"},
      {Provider::Google, 200, R"({"access_token":"a","expires_in":-5})",
       "OAuth token response was invalid: invalid value: integer `-5`, expected u64 at line 1 column 35"},
  };
  for (const auto& c : cases) {
    // Status 204 is handled as a success, so its empty body fails in the JSON parser and not as a
    // refusal. The columns count from 1: the missing access_token is reported at the closing
    // brace, the 23rd character.
    auto answer = parse_token_response(c.provider, common::HttpResponse{.status = c.status, .body = c.body});
    ASSERT_FALSE(answer.has_value()) << c.body;
    EXPECT_EQ(answer.error(), c.error) << c.body;
  }

  // Unknown fields are skipped, and an explicit null refresh_token is the same as none.
  auto good = parse_token_response(
      Provider::Google,
      {.status = 200,
       .body = R"({"token_type":"Bearer","access_token":"ya29","expires_in":3599,"refresh_token":null,"scope":"s"})"});
  ASSERT_TRUE(good.has_value()) << good.error();
  EXPECT_EQ(good->access_token, "ya29");
  EXPECT_EQ(good->expires_in, 3599U);
  EXPECT_EQ(good->refresh_token, std::nullopt);
}

TEST(CalendarTokenStore, EntriesLoadWithOrWithoutRefreshToken) {
  CalendarRig rig;
  // A missing entry is a successful load holding no token. Callers must therefore check two
  // levels: the result first, then the optional.
  EXPECT_EQ(load_token(rig.app(), Provider::Google).value(), std::nullopt) << "no entry is not connected";
  // Field order and unknown fields do not matter when reading, and refresh_token may be null or
  // left out. The other two fields are required, and a number in quotes is not accepted for
  // expires_at.
  const struct {
    std::string secret;
    std::string loaded;  // "a|r|5" or the error
  } cases[] = {
      {R"({"access_token":"a","expires_at":5})", "a|-|5"},
      {R"({"access_token":"a","refresh_token":null,"expires_at":5,"other":true})", "a|-|5"},
      {R"({"expires_at":5,"refresh_token":"r","access_token":"a"})", "a|r|5"},
      {R"({"access_token":"a","refresh_token":"r"})",
       "invalid secure token: missing field `expires_at` at line 1 column 40"},
      {R"({"access_token":"a","expires_at":"5"})",
       "invalid secure token: invalid type: string \"5\", expected u64 at line 1 column 36"},
      {"not json", "invalid secure token: expected ident at line 1 column 2"},
  };
  for (const auto& c : cases) {
    rig.secrets().write(testing::kOutlookEntry, c.secret, [](app::SecretResult<void>) {});
    auto token = load_token(rig.app(), Provider::Outlook);
    // Flattens an error or a token into one string so that both kinds of case fit one table; "-"
    // stands for no refresh token.
    const std::string loaded =
        !token ? token.error()
               : fmt::format("{}|{}|{}", (*token)->access_token, (*token)->refresh_token.value_or("-"),
                             (*token)->expires_at);
    EXPECT_EQ(loaded, c.loaded) << c.secret;
  }

  ASSERT_TRUE(store_token(rig.app(), Provider::Google, StoredToken{"a", std::nullopt, 9}));
  // Writing uses a fixed field order and spells out a missing refresh token as null, so the text
  // can be compared whole.
  EXPECT_EQ(rig.stored(Provider::Google), R"({"access_token":"a","refresh_token":null,"expires_at":9})");

  rig.secrets().fail_with(app::SecretError{app::SecretError::Kind::Unavailable, "no bus"});
  // An unavailable store gives the same text for reading and writing, while a Failed error further
  // down names the operation that failed.
  EXPECT_EQ(load_token(rig.app(), Provider::Google).error(), "secure token store unavailable: no bus");
  EXPECT_EQ(store_token(rig.app(), Provider::Google, {}).error(), "secure token store unavailable: no bus");
  rig.secrets().fail_with(app::SecretError{app::SecretError::Kind::Failed, "denied"});
  EXPECT_EQ(load_token(rig.app(), Provider::Google).error(), "secure token read failed: denied");
  EXPECT_EQ(store_token(rig.app(), Provider::Google, {}).error(), "secure token write failed: denied");
}

}  // namespace
}  // namespace corvane::calendar
