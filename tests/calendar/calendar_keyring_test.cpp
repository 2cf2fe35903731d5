// The calendar token entries in a real gnome-keyring (and without a bus): the
// status, store, load and disconnect through the Secret Service.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/command_harness.h"
#include "calendar/calendar_commands.h"
#include "platform/keyring_child.h"
#include "platform/secret_service_store.h"

namespace corvane::calendar {
namespace {

using platform::testing::live;

// Runs the calendar token commands against the Secret Service, with the live tests started as
// child processes. RealSecretService starts one child per scenario with its own setup, and each
// live test skips itself when live() does not recognise its scenario. Both live tests build their
// handle with keyring_handle, which registers a SecretServiceStore as the app's SecretStore.
std::unique_ptr<app::AppHandle> keyring_handle() {
  auto handle = corvane::testing::make_handle();
  handle->manage<app::SecretStore>(std::make_shared<platform::SecretServiceStore>());
  return handle;
}

std::string status(app::AppHandle& handle, std::string_view provider) {
  return corvane::testing::call(handle, "calendar_oauth_status", fmt::format(R"({{"provider":"{}"}})", provider));
}

TEST(CalendarKeyring, RealSecretService) {
  for (const auto& [test, setup, scenario] :
       {std::tuple{"TokensRoundTrip", platform::testing::kUnlockedKeyring, "calendar-unlocked"},
        std::tuple{"NoBus", platform::testing::kNoBus, "calendar-no-bus"}}) {
    const auto [code, output] = platform::testing::run_child(fmt::format("CalendarKeyringLive.{}", test), setup,
                                                             scenario);
    EXPECT_EQ(code, 0) << test << "\n" << output;
    // The exit code alone is not enough: a child whose test skipped itself also exits with 0. Only
    // a test that ran and passed puts "1 test" on the PASSED line.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << test << "\n" << output;
  }
}

TEST(CalendarKeyringLive, TokensRoundTrip) {
  if (!live("calendar-unlocked")) {
    GTEST_SKIP() << "runs in a child with its own keyring";
  }
  auto handle = keyring_handle();
  EXPECT_EQ(status(*handle, "google"), R"({"provider":"google","configured":false,"connected":false})");
  ASSERT_TRUE(store_token(*handle, Provider::Google, StoredToken{"at", std::nullopt, 7}));
  // Storing again replaces the entry. Had the first record survived, the load below would give
  // "at", no refresh token and 7.
  ASSERT_TRUE(store_token(*handle, Provider::Google, StoredToken{"at2", "rt", 8}));
  auto loaded = load_token(*handle, Provider::Google);
  ASSERT_TRUE(loaded && *loaded) << (loaded ? "none" : loaded.error());
  EXPECT_EQ((*loaded)->access_token, "at2");
  EXPECT_EQ((*loaded)->refresh_token, "rt");
  EXPECT_EQ((*loaded)->expires_at, 8U);
  EXPECT_EQ(status(*handle, "google"), R"({"provider":"google","configured":false,"connected":true})");
  // The entries are separate per provider, so a Google token does not make Outlook connected.
  EXPECT_EQ(status(*handle, "outlook"), R"({"provider":"outlook","configured":false,"connected":false})");
  EXPECT_EQ(corvane::testing::call(*handle, "calendar_disconnect", R"({"provider":"google"})"), "null");
  // Disconnecting with no entry left also answers null, so the command can be repeated.
  EXPECT_EQ(corvane::testing::call(*handle, "calendar_disconnect", R"({"provider":"google"})"), "null");
  EXPECT_EQ(status(*handle, "google"), R"({"provider":"google","configured":false,"connected":false})");
}

TEST(CalendarKeyringLive, NoBus) {
  if (!live("calendar-no-bus")) {
    GTEST_SKIP() << "runs in a child without a bus";
  }
  auto handle = keyring_handle();
  // A store that can't be reached is an error, not "connected":false.
  EXPECT_EQ(status(*handle, "outlook"),
            "error: secure token store unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY");
}

}  // namespace
}  // namespace corvane::calendar
