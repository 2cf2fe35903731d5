// Connecting a provider: the browser sign-in with PKCE over a loopback
// redirect, the code exchange and the stored token.
#include <array>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "app/opener.h"
#include "calendar/calendar_commands.h"
#include "calendar/calendar_internal.h"
#include "common/form_encoding.h"
#include "common/loopback.h"
#include "common/uuid.h"
#include "sync/cloud_oauth.h"

namespace corvane::calendar {
namespace {

// Letters and digits only, so the state and the verifier need no escaping in an address or a form.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The largest multiple of the alphabet's size that fits a byte: bytes from it
// up are drawn again, so every character is equally likely.
constexpr unsigned kUnbiasedLimit = 256 - 256 % kAlphabet.size();
constexpr std::size_t kStateLength = 48;
// PKCE allows verifiers of 43 to 128 characters, so a new value must stay in that range. It also
// sizes the byte buffer in random_alphanumeric.
constexpr std::size_t kVerifierLength = 96;
constexpr std::string_view kInProgress = "a sign-in for this provider is already in progress";

// The providers with a sign-in running.
struct SignIns {
  std::mutex mutex;
  std::set<Provider> running;  // guarded by mutex
};

// The set is built on the first call and lives as long as the process; C++ makes that first
// construction safe across threads.
SignIns& sign_ins() {
  static SignIns set;
  return set;
}

// Holds the provider's place in the set of running sign-ins while it exists.
class SignInGuard {
 public:
  // A second claim for the same provider answers none at once instead of waiting for the first to
  // end. The lock covers only the insertion, so sign-ins for different providers can run side by
  // side.
  static std::optional<SignInGuard> claim(Provider provider) {
    auto& set = sign_ins();
    std::lock_guard lock(set.mutex);
    if (!set.running.insert(provider).second) {
      return std::nullopt;
    }
    // The temporary guard is moved into the optional and destroyed while `lock` is still held. It
    // must be empty by then, or its destructor would lock the same mutex a second time on this
    // thread.
    return SignInGuard(provider);
  }
  // A plain move of an optional leaves the source engaged, so the exchange empties it explicitly.
  // Otherwise the moved-from guard would erase the provider while the new guard still stands for
  // it.
  SignInGuard(SignInGuard&& other) noexcept : provider_(std::exchange(other.provider_, std::nullopt)) {}
  SignInGuard(const SignInGuard&) = delete;
  SignInGuard& operator=(const SignInGuard&) = delete;
  SignInGuard& operator=(SignInGuard&&) = delete;
  ~SignInGuard() {
    if (provider_) {
      auto& set = sign_ins();
      std::lock_guard lock(set.mutex);
      set.running.erase(*provider_);
    }
  }

 private:
  explicit SignInGuard(Provider provider) : provider_(provider) {}
  // Empty only in a guard that has been moved from; its destructor then does nothing.
  std::optional<Provider> provider_;
};

// Trades the one-time code for tokens and stores them. `verifier` and `redirect` must be the very
// values the authorization address was built from, since the provider compares both with that
// earlier request.
app::CommandResult<void> exchange_code(const app::AppHandle& app, Provider provider,
                                              const ClientSettings& settings, const std::string& code,
                                              const std::string& verifier, const std::string& redirect) {
  common::FormFields form = {
      {"client_id", settings.id},
      {"code", code},
      {"code_verifier", verifier},
      {"redirect_uri", redirect},
      {"grant_type", "authorization_code"},
  };
  if (provider == Provider::Google && settings.secret) {
    form.emplace_back("client_secret", *settings.secret);
  }
  auto answer = internal::post_token_form(app, provider, form);
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  // The answer may bring no refresh token. The entry is stored all the same, and access_token then
  // answers kSessionExpired once the access token has run out.
  const StoredToken token{std::move(answer->access_token), std::move(answer->refresh_token),
                          expires_at_for(answer->expires_in, now_seconds())};
  if (auto stored = store_token(app, provider, token); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return {};
}

// Draws 96 bytes at a time whatever the length asked for. 8 of the 256 byte values are refused,
// about 3 bytes in a draw, so a 96-character verifier usually needs a second draw while the
// 48-character state nearly always needs one.
std::string random_alphanumeric(std::size_t length) {
  std::string out;
  out.reserve(length);
  std::array<unsigned char, kVerifierLength> bytes{};
  while (out.size() < length) {
    common::fill_random(bytes);
    for (unsigned char b : bytes) {
      if (b < kUnbiasedLimit && out.size() < length) {
        // For example, byte 61 gives "9", 62 wraps round to "A", 247 gives "9" again (247 - 186 =
        // 61), and 248 is dropped.
        out += kAlphabet[b % kAlphabet.size()];
      }
    }
  }
  return out;
}

// Only the challenge, a hash of the verifier, travels through the browser; the verifier itself is
// first sent by exchange_code.
std::string calendar_authorization_url(const app::AppHandle& app, Provider provider, std::string_view client,
                                       std::string_view redirect, std::string_view state,
                                       std::string_view challenge) {
  common::FormFields query = {
      {"client_id", std::string(client)},
      {"redirect_uri", std::string(redirect)},
      {"response_type", "code"},
      {"scope", std::string(provider_scope(provider))},
      {"state", std::string(state)},
      {"code_challenge", std::string(challenge)},
      {"code_challenge_method", "S256"},
  };
  // Google gives a refresh token only for offline access, and on a repeated sign-in only when
  // consent is asked for again. Without these two the stored token could not be renewed.
  if (provider == Provider::Google) {
    query.emplace_back("access_type", "offline");
    query.emplace_back("prompt", "consent");
  }
  // The "?" is added unconditionally, so the endpoint must not carry a query of its own.
  return authorization_endpoint(app, provider) + "?" + common::form_encode(query);
}

}  // namespace

// Blocks the calling thread until the redirect has arrived or the wait has failed. Success is
// answered only after the token is stored; an error on the way leaves the function without
// reaching the store.
app::CommandResult<CalendarConnectResult> calendar_connect(app::AppHandle& app, app::AppState& state,
                                                           Provider provider) {
  if (auto open = calendar_gate(state); !open) {
    return std::unexpected(std::move(open.error()));
  }
  // Held until the function returns, so each exit below, early or not, frees the provider for
  // another attempt.
  auto guard = SignInGuard::claim(provider);
  if (!guard) {
    return std::unexpected(std::string(kInProgress));
  }
  auto settings = client_settings(app, provider);
  if (!settings) {
    return std::unexpected(std::move(settings.error()));
  }
  // Bound before the address is built, because the redirect carries the port, and before the
  // browser opens, so that a quick redirect already finds a listener.
  auto listener = common::LoopbackListener::bind();
  if (!listener) {
    return std::unexpected(std::move(listener.error()));
  }
  const std::string redirect = redirect_uri(provider, listener->port());
  const std::string verifier = random_alphanumeric(kVerifierLength);
  const std::string oauth_state = random_alphanumeric(kStateLength);
  const std::string url = calendar_authorization_url(app, provider, settings->id, redirect, oauth_state,
                                                     sync::pkce_challenge(verifier));
  auto* opener = app.try_state<app::Opener>();
  if (opener == nullptr) {
    return std::unexpected(std::string("no default browser"));
  }
  if (auto opened = opener->open_url(url); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  // The listener is given away here and must not be used afterwards; its port lives on in
  // `redirect`, which the exchange still needs.
  auto code = sync::receive_oauth_redirect(app, std::move(*listener), oauth_state,
                                           calendar_timeouts(app).redirect_wait);
  if (!code) {
    return std::unexpected(std::move(code.error()));
  }
  if (auto exchanged = exchange_code(app, provider, *settings, *code, verifier, redirect); !exchanged) {
    return std::unexpected(std::move(exchanged.error()));
  }
  return CalendarConnectResult{provider};
}

}  // namespace corvane::calendar
