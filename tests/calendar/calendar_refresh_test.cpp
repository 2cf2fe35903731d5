// access_token: the stored token while valid, one refresh for a burst of
// callers, and a refresh that never outlives a disconnect or a new sign-in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "calendar/calendar_rig.h"

namespace corvane::calendar {
namespace {

using namespace std::chrono_literals;
using testing::CalendarRig;

// Drives access_token against the rig's fake token server, from one thread or from a second one
// while a refresh is in flight. The concurrent tests follow one pattern: the server delays its
// answer, token_later starts the call, and wait_for_requests holds the test until the server has
// the request. Only then does the test change the stored token or add another caller, so the
// change falls inside the refresh. The server's list of requests grows over a whole test, so the
// expected counts are running totals.
class CalendarRefresh : public ::testing::Test {
 protected:
  // The async launch policy forces a separate thread; a deferred call would not start until get(),
  // and wait_for_requests would then loop forever.
  std::future<app::CommandResult<std::string>> token_later(Provider provider) {
    return std::async(std::launch::async, [this, provider] { return access_token(rig_.app(), provider); });
  }
  // Waits until the token server has seen `n` requests.
  void wait_for_requests(std::size_t n) {
    while (rig_.server().seen().size() < n) {
      std::this_thread::sleep_for(5ms);
    }
  }
  CalendarRig rig_;
};

TEST_F(CalendarRefresh, ValidTokenAsIsExpiredOneRefreshed) {
  rig_.server().answer(200, R"({"access_token":"fresh","expires_in":3600})");
  // Five seconds left is still valid. The minute of margin is taken off when expires_at is
  // computed, not again when the token is read.
  rig_.put_token(Provider::Google, StoredToken{"valid", "rt", now_seconds() + 5});
  EXPECT_EQ(access_token(rig_.app(), Provider::Google).value(), "valid");
  EXPECT_TRUE(rig_.server().seen().empty());

  // Google's answer brings no refresh token, so the old "rt" must be kept, while Outlook's
  // "rotated" replaces it. Outlook's answer also lacks expires_in, so the assumed hour applies.
  // Only the Google form carries a client secret.
  const struct {
    Provider provider;
    std::string answer;
    std::string form;
    std::string kept_refresh;
  } cases[] = {
      {Provider::Google, R"({"access_token":"fresh","expires_in":3600})",
       "client_id=google-client.apps.example&refresh_token=rt&grant_type=refresh_token&scope=https%3A%2F%2Fwww."
       "googleapis.com%2Fauth%2Fcalendar.readonly&client_secret=calendar+secret",
       "rt"},
      {Provider::Outlook, R"({"access_token":"fresh","refresh_token":"rotated"})",
       "client_id=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0&refresh_token=rt&grant_type=refresh_token&scope=offline_"
       "access+https%3A%2F%2Fgraph.microsoft.com%2FCalendars.Read",
       "rotated"},
  };
  for (const auto& c : cases) {
    rig_.server().answer(200, c.answer);
    // Expiring this very second counts as expired.
    rig_.put_token(c.provider, StoredToken{"stale", "rt", now_seconds()});
    // Requests from earlier cases stay in the list, so the check is for exactly one more.
    const std::size_t before = rig_.server().seen().size();
    EXPECT_EQ(access_token(rig_.app(), c.provider).value(), "fresh");
    const auto seen = rig_.server().seen();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().body, c.form);
    auto stored = load_token(rig_.app(), c.provider);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->access_token, "fresh");
    EXPECT_EQ((*stored)->refresh_token, c.kept_refresh);
    // Both cases store about now + 3540; comparing with 3000 leaves room for a slow run.
    EXPECT_GT((*stored)->expires_at, now_seconds() + 3000);
  }
}

TEST_F(CalendarRefresh, NotConnectedExpiredSessionAndRefusal) {
  EXPECT_EQ(access_token(rig_.app(), Provider::Outlook).error(), "calendar provider is not connected");
  rig_.put_token(Provider::Outlook, StoredToken{"stale", std::nullopt, 1});
  // With no refresh token there is nothing to send, so the user has to reconnect.
  EXPECT_EQ(access_token(rig_.app(), Provider::Outlook).error(), "OAuth session expired; reconnect the provider");

  rig_.put_token(Provider::Google, StoredToken{"stale", "revoked", 1});
  const std::string before = *rig_.stored(Provider::Google);
  rig_.server().answer(400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})");
  // The second round shows that a refusal leaves the entry in place: had the first one dropped the
  // token, the second would answer "not connected".
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(access_token(rig_.app(), Provider::Google).error(),
              "Google rejected the OAuth token exchange (invalid_grant): Token has been revoked.");
  }
  EXPECT_EQ(rig_.stored(Provider::Google), before);
  EXPECT_EQ(rig_.call("calendar_oauth_status", Provider::Google),
            R"({"provider":"google","configured":true,"connected":true})");
}

TEST_F(CalendarRefresh, ConcurrentCallersShareOneRefresh) {
  rig_.put_token(Provider::Google, StoredToken{"stale", "rt", 1});
  // The delay keeps the first refresh open while the second caller starts.
  rig_.server().answer(200, R"({"access_token":"fresh"})", 300ms);
  auto first = token_later(Provider::Google);
  wait_for_requests(1);
  auto second = token_later(Provider::Google);
  EXPECT_EQ(first.get().value(), "fresh");
  EXPECT_EQ(second.get().value(), "fresh");
  // One request serves both callers. A second caller that starts late finds the fresh token
  // stored, so the count holds then too.
  EXPECT_EQ(rig_.server().seen().size(), 1U);
}

TEST_F(CalendarRefresh, SilentServerTimesOutAndFreesTheLock) {
  rig_.put_token(Provider::Outlook, StoredToken{"stale", "rt", 1});
  rig_.timeouts().request = 200ms;
  rig_.server().answer(200, R"({"access_token":"late"})", 1500ms);
  const auto started = std::chrono::steady_clock::now();
  const auto silent = access_token(rig_.app(), Provider::Outlook);
  ASSERT_FALSE(silent.has_value());
  // The text says 1 second although the limit is 200 ms.
  EXPECT_EQ(silent.error(), "Microsoft did not answer within 1 second.");
  // The bound lies below the server's 1500 ms delay, so the call cannot have waited for the late
  // answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms);

  rig_.server().answer(200, R"({"access_token":"fresh"})");
  // Would hang or fail if the timed-out call still held the lock. The stored token is still stale,
  // so this call has to refresh.
  EXPECT_EQ(access_token(rig_.app(), Provider::Outlook).value(), "fresh");
}

// A listener that takes the connection but never says a word: the TLS
// handshake never ends, so the connect time-out is the one that runs out.
TEST_F(CalendarRefresh, ListenerThatNeverAnswersTimesOutWhileConnecting) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is zero in the cleared address, so the system picks a free one; getsockname below
  // reads it back for the URL.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // The kernel completes TCP connections for a listening socket without accept(), so the client
  // connects and then waits for a TLS reply.
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  rig_.sign_in().addresses().set(config::Outside::MicrosoftAuthority,
                                 fmt::format("https://127.0.0.1:{}", ntohs(address.sin_port)));
  // Shorter than the request limit, so the "1 second" in the error shows that this limit ran out.
  rig_.timeouts().connect = 1s;
  rig_.timeouts().request = 3s;
  const StoredToken stale{"stale", "rt", 1};
  rig_.put_token(Provider::Outlook, stale);
  const auto silent = access_token(rig_.app(), Provider::Outlook);
  ::close(listener);
  // The listener is closed before this line because a failing ASSERT leaves the test at once.
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), "Microsoft did not answer within 1 second.");
  // A time-out leaves the stored record as it was, so a later call can try again.
  EXPECT_EQ(rig_.stored(Provider::Outlook), stale.to_json_text());
}

TEST_F(CalendarRefresh, DisconnectOrNewSignInDuringARefreshWins) {
  rig_.put_token(Provider::Google, StoredToken{"stale", "rt", 1});
  rig_.server().answer(200, R"({"access_token":"refreshed"})", 300ms);
  auto refreshing = token_later(Provider::Google);
  wait_for_requests(1);
  EXPECT_EQ(rig_.call("calendar_disconnect", Provider::Google), "null");
  // The server's answer arrives after the entry is gone. It is dropped, neither stored nor handed
  // to the caller, since storing it would undo the disconnect.
  EXPECT_EQ(refreshing.get().error(), "calendar provider is not connected");
  EXPECT_EQ(rig_.stored(Provider::Google), std::nullopt);
  EXPECT_EQ(rig_.call("calendar_oauth_status", Provider::Google),
            R"({"provider":"google","configured":true,"connected":false})");

  // A sign-in of another account meanwhile: its token stays and is used.
  rig_.put_token(Provider::Google, StoredToken{"stale", "rt", 1});
  refreshing = token_later(Provider::Google);
  // The second request of this test; the first belongs to the disconnect part above.
  wait_for_requests(2);
  const StoredToken other{"other-account", "other-rt", now_seconds() + 600};
  ASSERT_TRUE(store_token(rig_.app(), Provider::Google, other));
  EXPECT_EQ(refreshing.get().value(), "other-account");
  EXPECT_EQ(rig_.stored(Provider::Google), other.to_json_text());

  // The same with a stale replacement: that one is refreshed in its turn.
  rig_.put_token(Provider::Google, StoredToken{"stale", "rt", 1});
  refreshing = token_later(Provider::Google);
  wait_for_requests(3);
  ASSERT_TRUE(store_token(rig_.app(), Provider::Google, StoredToken{"other-stale", "other-rt", 1}));
  EXPECT_EQ(refreshing.get().value(), "refreshed");
  const auto seen = rig_.server().seen();
  // Four in total: one for the disconnect, one for the new account, and two here. The third sent
  // "rt" and its result was discarded, the fourth sent the replacement's "other-rt".
  ASSERT_EQ(seen.size(), 4U);
  EXPECT_NE(seen[3].body.find("refresh_token=other-rt"), std::string::npos) << seen[3].body;
  auto stored = load_token(rig_.app(), Provider::Google);
  ASSERT_TRUE(stored && *stored);
  // The answer has no refresh token, so the one from the replacement is kept. Finding "rt" here
  // would mean that the first refresh had overwritten the new sign-in.
  EXPECT_EQ((*stored)->refresh_token, "other-rt");
}

}  // namespace
}  // namespace corvane::calendar
