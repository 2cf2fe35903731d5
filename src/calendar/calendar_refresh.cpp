// The bearer token of a provider and its refresh.
#include <mutex>

#include "calendar/calendar_internal.h"
#include "common/form_encoding.h"

namespace corvane::calendar {
namespace {

constexpr std::string_view kSessionExpired = "OAuth session expired; reconnect the provider";

bool is_valid(const StoredToken& token) { return now_seconds() < token.expires_at; }

app::CommandResult<StoredToken> load_connected(const app::AppHandle& app, Provider provider) {
  auto token = load_token(app, provider);
  if (!token) {
    return std::unexpected(std::move(token.error()));
  }
  if (!*token) {
    return std::unexpected(std::string(kNotConnectedText));
  }
  return std::move(**token);
}

// One refresh-token grant: the new token, the used refresh token kept when
// the answer brings none.
app::CommandResult<StoredToken> request_refresh(const app::AppHandle& app, Provider provider,
                                                const std::string& refresh_token) {
  auto settings = client_settings(app, provider);
  if (!settings) {
    return std::unexpected(std::move(settings.error()));
  }
  common::FormFields form = {
      {"client_id", settings->id},
      {"refresh_token", refresh_token},
      {"grant_type", "refresh_token"},
      {"scope", std::string(provider_scope(provider))},
  };
  if (settings->secret) {
    form.emplace_back("client_secret", *settings->secret);
  }
  auto answer = internal::post_token_form(app, provider, form);
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  return StoredToken{std::move(answer->access_token), answer->refresh_token.value_or(refresh_token),
                     expires_at_for(answer->expires_in, now_seconds())};
}

}  // namespace

app::CommandResult<std::string> access_token(const app::AppHandle& app, Provider provider) {
  auto token = load_connected(app, provider);
  if (!token) {
    return std::unexpected(std::move(token.error()));
  }
  if (is_valid(*token)) {
    return std::move(token->access_token);
  }
  std::lock_guard refreshing(internal::refresh_mutex(provider));
  // Each round refreshes the token that is stored now; a new round starts only
  // when a sign-in replaced the entry with a token that is stale too.
  for (;;) {
    token = load_connected(app, provider);
    if (!token) {
      return std::unexpected(std::move(token.error()));
    }
    if (is_valid(*token)) {
      return std::move(token->access_token);
    }
    if (!token->refresh_token) {
      return std::unexpected(std::string(kSessionExpired));
    }
    const std::string used = *token->refresh_token;
    auto fresh = request_refresh(app, provider, used);
    if (!fresh) {
      return std::unexpected(std::move(fresh.error()));
    }
    // A disconnect or a new sign-in while the request was out wins over it.
    std::lock_guard entry(internal::entry_mutex(provider));
    auto current = load_connected(app, provider);
    if (!current) {
      return std::unexpected(std::move(current.error()));
    }
    if (current->refresh_token != used) {
      if (is_valid(*current)) {
        return std::move(current->access_token);
      }
      continue;
    }
    if (auto stored = internal::store_token_locked(app, provider, *fresh); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
    return std::move(fresh->access_token);
  }
}

}  // namespace corvane::calendar
