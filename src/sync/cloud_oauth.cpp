/*
 * Makes the one-time values of a browser sign-in and handles the redirect that ends it. State and
 * PKCE verifier each come from random_token, and the challenge is the hash of the verifier.
 * receive_oauth_redirect waits for one request, takes the query out of its target, compares the
 * state, answers with the page from oauth_result_page and returns the code or an error text. The
 * caller must pass the same state it put into the authorization URL and keep the verifier for the
 * exchange.
 */
#include "sync/cloud_oauth.h"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "app/opener.h"
#include "common/base64.h"
#include "common/form_encoding.h"
#include "common/sha256.h"

namespace corvane::sync {
namespace {

constexpr std::size_t kRandomBytes = 32;
// Must be spelled as in kMark, since the failure page is made by searching the mark for it.
constexpr std::string_view kAccentSuccess = "#7557E8";
constexpr std::string_view kAccentFailure = "#D05A5A";

constexpr std::string_view kMismatch = "Sign-in failed: the reply did not match this request.";
constexpr std::string_view kNoCode = "Sign-in failed: no authorization code came back.";
constexpr std::string_view kTimedOut = "Sign-in timed out. Try again.";

// The notch and focus point: an outlined hexagon with a notch cut into its top
// edge; the accent dot sits in its centre.
constexpr std::string_view kMark =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\" role=\"img\" aria-labelledby=\"title desc\">\n"
    "  <title id=\"title\">Corvane</title>\n"
    "  <desc id=\"desc\">The Corvane notch and focus point on an ink background.</desc>\n"
    "  <rect width=\"512\" height=\"512\" rx=\"112\" fill=\"#090B0D\"/>\n"
    "  <path fill=\"#F3F0E8\" fill-rule=\"evenodd\" d=\"M256 92 L398 174 L398 338 L256 420 L114 338 L114 174 "
    "L216 115 L256 168 L296 115 Z M256 204 L208 232 L208 280 L256 308 L304 280 L304 232 Z\"/>\n"
    "  <circle cx=\"256\" cy=\"256\" r=\"34\" fill=\"#7557E8\"/>\n"
    "</svg>\n";

constexpr std::string_view kPageHead =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\">\n";
// Holds braces, so oauth_result_page appends it as it is; inside a fmt::format string they would
// be read as fields.
constexpr std::string_view kStyle =
    ":root{color-scheme:light dark;--bg:#F3F0E8;--text:#090B0D;--muted:#5C5F66}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#090B0D;--text:#F3F0E8;--muted:#9A9DA5}}\n"
    "body{margin:0;min-height:100vh;display:grid;place-items:center;background:var(--bg);color:var(--text);"
    "font:15px/1.55 \"Segoe UI\",system-ui,-apple-system,sans-serif}\n"
    "main{display:grid;justify-items:center;gap:14px;max-width:420px;padding:24px;text-align:center}\n"
    "svg{width:64px;height:64px;margin-bottom:8px}\n"
    "h1{margin:0;font-size:22px;font-weight:600}\n"
    "p{margin:0;color:var(--muted)}\n";

// getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from `filled`
// until all 32 are there.
std::array<unsigned char, kRandomBytes> random_bytes() {
  std::array<unsigned char, kRandomBytes> out{};
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // The kernel's generator does not fail once it is seeded; a sign-in
      // must never go on with predictable values.
      std::fputs("getrandom failed: no secure random source\n", stderr);
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

// 32 bytes make 44 characters of base64 with one "=", so 43 without it, which is also the shortest
// verifier PKCE allows.
std::string random_token() {
  const auto bytes = random_bytes();
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The cast keeps isalnum within its range, since most negative values would be undefined there.
// "%" passes here and query_of checks the two digits after it; "#" is refused, as a fragment is
// not part of a request target.
bool is_target_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (std::isalnum(b) != 0) {
    return true;
  }
  return std::string_view("-._~!$&'()*+,;=:@/?%").find(c) != std::string_view::npos;
}

// The request target must be an origin-form target that makes a valid URL
// after "http://127.0.0.1": a path starting with "/", an optional query, only
// URL characters and well-formed escapes.
std::expected<std::string_view, std::string> query_of(std::string_view target) {
  if (target.empty() || target.front() != '/') {
    return std::unexpected(std::string("invalid URL: the request target is not a path"));
  }
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    if (!is_target_byte(c)) {
      return std::unexpected(fmt::format("invalid URL: character {} at offset {}", static_cast<int>(
                                             static_cast<unsigned char>(c)), i));
    }
    // Two more characters must follow the "%". In "/a%2" it stands at 2, and 2 + 2 reaches the
    // size 4, so it fails; "/a%2F" has size 5 and passes. The length is tested first so that no
    // digit is read past the end.
    if (c == '%' && (i + 2 >= target.size() || std::isxdigit(static_cast<unsigned char>(target[i + 1])) == 0 ||
                     std::isxdigit(static_cast<unsigned char>(target[i + 2])) == 0)) {
      return std::unexpected(fmt::format("invalid URL: bad percent escape at offset {}", i));
    }
  }
  // The result is a view into `target` and must not outlive that text.
  const auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

}  // namespace

SignInTimeouts sign_in_timeouts(const app::AppHandle& app) {
  if (const auto* managed = app.try_state<SignInTimeouts>()) {
    return *managed;
  }
  return {};
}

// The bytes FB FF give "+/8=" in plain base64, which becomes "-_8" here.
std::string base64url_encode(std::string_view bytes) {
  std::string out = common::base64_encode(bytes);
  while (!out.empty() && out.back() == '=') {
    out.pop_back();
  }
  for (char& c : out) {
    if (c == '+') {
      c = '-';
    } else if (c == '/') {
      c = '_';
    }
  }
  return out;
}

std::string generate_oauth_state() { return random_token(); }

// Hashes the verifier's text, not the bytes it was made from, and encodes the raw digest, not its
// hex form, as S256 requires.
std::string pkce_challenge(std::string_view verifier) {
  const auto digest = common::sha256(verifier);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

PkcePair generate_pkce_pair() {
  PkcePair pair{random_token(), {}};
  pair.challenge = pkce_challenge(pair.verifier);
  return pair;
}

std::string oauth_result_page(bool success) {
  const std::string_view title = success ? "You\u2019re signed in" : "Sign-in didn\u2019t finish";
  const std::string_view message = success ? "Corvane is connected. You can close this tab and go back to the app."
                                           : "Nothing was connected. Go back to Corvane and try again.";
  std::string mark(kMark);
  if (!success) {
    // Each search resumes where the last replacement began. It ends because the failure colour
    // does not contain the success colour; with equal constants it would loop forever.
    for (auto at = mark.find(kAccentSuccess); at != std::string::npos; at = mark.find(kAccentSuccess, at)) {
      mark.replace(at, kAccentSuccess.size(), kAccentFailure);
    }
  }
  std::string page(kPageHead);
  // The empty data: icon keeps the browser from asking the listener for a favicon.
  page += fmt::format("<title>{} \u00B7 Corvane</title><link rel=\"icon\" href=\"data:,\">\n<style>\n", title);
  page += kStyle;
  page += "</style></head><body><main>\n";
  page += mark;
  page += '\n';
  page += fmt::format("<h1>{}</h1><p>{}</p>\n</main></body></html>", title, message);
  return page;
}

app::CommandResult<std::string> receive_oauth_redirect(app::AppHandle& app, common::LoopbackListener listener,
                                                       const std::string& expected_state,
                                                       std::chrono::milliseconds wait) {
  auto request = listener.wait_for_request(wait);
  if (!request) {
    if (request.error().kind == common::LoopbackWaitError::Kind::TimedOut) {
      return std::unexpected(std::string(kTimedOut));
    }
    return std::unexpected(std::move(request.error().message));
  }
  auto query = query_of(request->target());
  if (!query) {
    request->answer(500, "Internal Server Error", "", "");
    return std::unexpected(std::move(query.error()));
  }
  std::map<std::string, std::string> params;
  for (auto& [name, value] : common::form_decode(*query)) {
    // A name given twice keeps its last value.
    params[name] = std::move(value);
  }
  const auto state = params.find("state");
  const auto code = params.find("code");
  const auto error = params.find("error");
  const bool state_matches = state != params.end() && state->second == expected_state;
  // Must agree with the result returned below: a reply with both a code and an error shows the
  // failure page and returns the declined text.
  const bool success = state_matches && code != params.end() && error == params.end();
  request->answer(200, "OK", "text/html; charset=utf-8", oauth_result_page(success));
  if (auto* window = app.try_state<app::MainWindow>()) {
    window->show_main_window();
  }
  // The state is judged first, so a reply that belongs to another request is reported as a
  // mismatch, and neither its error text nor its code is passed on.
  if (!state_matches) {
    return std::unexpected(std::string(kMismatch));
  }
  if (error != params.end()) {
    return std::unexpected(fmt::format("Sign-in was declined ({}).", error->second));
  }
  if (code != params.end()) {
    return code->second;
  }
  return std::unexpected(std::string(kNoCode));
}

}  // namespace corvane::sync
