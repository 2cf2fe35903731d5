// The loopback redirect receiver driven by a raw socket as the browser, and
// the state and PKCE values.
#include <gtest/gtest.h>

#include <future>

#include "sync/cloud_oauth.h"
#include "sign_in_rig.h"

namespace corvane::sync {
namespace {

using testing::get_request;
using testing::raw_exchange;
using testing::SignInRig;

// 43 characters, the length the generated values have, including '-' and '_', which need no
// escaping in a query.
constexpr std::string_view kState = "st4te-Value_0123456789abcdefghijklmnopqrstu";

struct Outcome {
  std::string result;  // "code:{code}" or "error:{text}"
  std::string answer;  // what the browser received
};

// Starts the receiver, lets `browser` talk to its port, and collects both ends.
Outcome receive(SignInRig& rig, const std::function<std::string(int port)>& browser,
                std::chrono::milliseconds wait = std::chrono::seconds(2)) {
  // Bound before the browser runs, so a connection can queue even if the receiver's thread has not
  // started. The port is read here because the listener is moved into the task next.
  auto listener = common::LoopbackListener::bind();
  EXPECT_TRUE(listener.has_value());
  const int port = listener->port();
  // The task borrows `rig` by reference, which holds because receive waits for the result before
  // it returns. It is mutable so that the captured listener can be moved on.
  auto result = std::async(std::launch::async, [&rig, l = std::move(*listener), wait]() mutable {
    auto r = receive_oauth_redirect(rig.app(), std::move(l), std::string(kState), wait);
    return r ? "code:" + *r : "error:" + r.error();
  });
  Outcome out;
  out.answer = browser(port);
  // Waits for the receiver to finish, so no connection attempt made after receive returns can
  // still reach a running one.
  out.result = result.get();
  return out;
}

Outcome redirect(SignInRig& rig, const std::string& target) {
  return receive(rig, [&](int port) { return raw_exchange(port, get_request(target)); });
}

constexpr std::string_view kMismatch = "error:Sign-in failed: the reply did not match this request.";

TEST(OauthReceiver, OutcomesOfTheFirstRequest) {
  const std::string state(kState);
  struct Case {
    std::string target;
    std::string result;
    bool success_page;
  };
  // The path is ignored, and the state is checked before anything else: without a matching one
  // even an error reply counts as a mismatch. Of a repeated state the last one counts, so "other"
  // followed by the right value passes and the reverse fails. With a matching state an error
  // outranks a code, and an empty code is accepted while an absent one is not. "a+b%2Fc%3D%25"
  // decodes to "a b/c=%".
  const Case cases[] = {
      {"/?code=abc&state=" + state, "code:abc", true},
      {"/callback?state=" + state + "&code=", "code:", true},
      {"/?state=" + state + "&code=a+b%2Fc%3D%25", "code:a b/c=%", true},
      {"/favicon.ico", std::string(kMismatch), false},
      {"/", std::string(kMismatch), false},
      {"/?code=abc&state=other", std::string(kMismatch), false},
      {"/?error=access_denied&state=other", std::string(kMismatch), false},
      {"/?error=access_denied", std::string(kMismatch), false},
      {"/?state=other&state=" + state + "&code=c", "code:c", true},
      {"/?state=" + state + "&state=other&code=c", std::string(kMismatch), false},
      {"/?state=" + state + "&code=c&error=access+denied", "error:Sign-in was declined (access denied).", false},
      {"/?state=" + state, "error:Sign-in failed: no authorization code came back.", false},
  };
  for (const auto& c : cases) {
    // A fresh rig for each case, so that the window count below starts from zero.
    SignInRig rig;
    const Outcome out = redirect(rig, c.target);
    EXPECT_EQ(out.result, c.result) << c.target;
    // A failed sign-in is also answered with 200, because the browser still has a page to show;
    // the page tells the outcomes apart.
    EXPECT_TRUE(out.answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n")) << c.target;
    EXPECT_TRUE(out.answer.ends_with("\r\n\r\n" + oauth_result_page(c.success_page))) << c.target;
    // The window is brought up once for failures as well as for success.
    EXPECT_EQ(rig.window().shown(), 1) << c.target;
  }
}

TEST(OauthReceiver, BadTargetGetsAnEmpty500AndNoWindow) {
  // A broken percent escape, an absolute address instead of a path, and a space inside the target.
  // These fail while the target is read, before the state is looked at.
  for (const std::string target : {"/?code=%zz&state=x", "http://evil.example/?code=a", "/a b"}) {
    SignInRig rig;
    const Outcome out = redirect(rig, target);
    EXPECT_TRUE(out.result.starts_with("error:invalid URL")) << target << " " << out.result;
    EXPECT_TRUE(out.answer.starts_with("HTTP/1.1 500 ")) << target;
    // The header block ends the answer, which proves that the body is empty.
    EXPECT_TRUE(out.answer.ends_with("Content-Length: 0\r\nConnection: close\r\n\r\n")) << target;
    EXPECT_EQ(rig.window().shown(), 0);
  }
}

TEST(OauthReceiver, IdleConnectionsDoNotHoldTheRedirectUp) {
  SignInRig rig;
  const Outcome out = receive(rig, [&](int port) {
    // A pre-connection that never speaks, and one that sends half a head.
    auto idle = std::async(std::launch::async, [port] { return raw_exchange(port, ""); });
    // It carries a code but lacks the blank line that ends a request head, so it must never be
    // taken as the reply.
    auto half = std::async(std::launch::async, [port] { return raw_exchange(port, "GET /?code=x HTTP/1.1\r\n"); });
    // Gives both connections time to arrive ahead of the real request.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::string answer = raw_exchange(port, get_request("/?code=real&state=" + std::string(kState)));
    // Both calls return with nothing received, so the receiver let go of these connections without
    // answering them.
    EXPECT_EQ(idle.get(), "");
    EXPECT_EQ(half.get(), "");
    return answer;
  });
  EXPECT_EQ(out.result, "code:real");
}

TEST(OauthReceiver, TimesOutAndFreesThePort) {
  SignInRig rig;
  int port = 0;
  const Outcome out = receive(
      rig,
      [&](int p) {
        // Keeps the port for the check after the timeout; no connection is made, so the wait of 50
        // ms runs out.
        port = p;
        return std::string();
      },
      std::chrono::milliseconds(50));
  EXPECT_EQ(out.result, "error:Sign-in timed out. Try again.");
  // The receiver has ended by now, and a late redirect finds nobody listening.
  EXPECT_EQ(raw_exchange(port, get_request("/?code=late")), "<connect failed>");
  EXPECT_EQ(rig.window().shown(), 0);
}

TEST(OauthReceiver, PagesCarryTitleMessageAndAccent) {
  const std::string ok = oauth_result_page(true);
  const std::string failed = oauth_result_page(false);
  // The empty data: icon gives the browser no reason to ask for /favicon.ico separately.
  EXPECT_TRUE(ok.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                             "content=\"width=device-width,initial-scale=1\">\n<title>You\u2019re signed in \u00B7 "
                             "Corvane</title><link rel=\"icon\" href=\"data:,\">\n<style>\n:root{"));
  EXPECT_NE(ok.find("  <circle cx=\"256\" cy=\"256\" r=\"34\" fill=\"#7557E8\"/>\n</svg>\n\n<h1>You\u2019re signed "
                    "in</h1><p>Corvane is connected. You can close this tab and go back to the app.</p>\n</main>"
                    "</body></html>"),
            std::string::npos);
  EXPECT_NE(failed.find("<title>Sign-in didn\u2019t finish \u00B7 Corvane</title>"), std::string::npos);
  EXPECT_NE(failed.find("fill=\"#D05A5A\"/>\n</svg>\n\n<h1>Sign-in didn\u2019t finish</h1><p>Nothing was connected. "
                        "Go back to Corvane and try again.</p>\n</main></body></html>"),
            std::string::npos);
  // The accent of the success page must not turn up anywhere in the failure page.
  EXPECT_EQ(failed.find("#7557E8"), std::string::npos);
  EXPECT_NE(ok.find("p{margin:0;color:var(--muted)}\n</style></head><body><main>\n<svg xmlns="), std::string::npos);
}

TEST(OauthValues, PkceMatchesTheStandardsExampleAndValuesAreFresh) {
  // A known verifier and its challenge: SHA-256 of the verifier in URL-safe base64 without
  // padding.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const auto pair = generate_pkce_pair();
  const std::string state = generate_oauth_state();
  for (const auto& value : {pair.verifier, pair.challenge, state}) {
    // 32 bytes are 256 bits, which at 6 bits a symbol take 43 symbols without padding.
    EXPECT_EQ(value.size(), 43U);
    EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  EXPECT_EQ(pair.challenge, pkce_challenge(pair.verifier));
  // A second call has to give a different value, and the verifier must not double as the state.
  EXPECT_NE(state, generate_oauth_state());
  EXPECT_NE(pair.verifier, state);
}

}  // namespace
}  // namespace corvane::sync
