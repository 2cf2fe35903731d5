#include "ai/api_keys.h"

#include "common/text.h"

namespace corvane::ai {

bool is_ai_provider(std::string_view provider) { return provider == "claude" || provider == "codex"; }

app::SecretEntry ai_api_key_entry(std::string_view provider) {
  return {std::string(kApiKeyService), std::string(provider)};
}

std::string key_store_error_text(const app::SecretError& error, std::string_view prefix) {
  if (error.kind == app::SecretError::Kind::Unavailable) {
    return "secure AI key store unavailable: " + error.message;
  }
  return std::string(prefix) + error.message;
}

void ai_set_api_key(app::SecretStore& store, std::string provider, std::string_view api_key,
                    std::function<void(app::CommandResult<std::string>)> done) {
  if (!is_ai_provider(provider)) {
    done(std::unexpected(std::string(kUnsupportedProviderText)));
    return;
  }
  const std::string_view key = common::trim(api_key);
  if (key.size() < kMinApiKeyBytes || key.size() > kMaxApiKeyBytes) {
    done(std::unexpected(std::string(kKeyLengthText)));
    return;
  }
  store.write(ai_api_key_entry(provider), std::string(key), [done = std::move(done)](app::SecretResult<void> r) {
    if (!r) {
      done(std::unexpected(key_store_error_text(r.error(), "Could not save API key securely: ")));
      return;
    }
    done(std::string(kKeySavedText));
  });
}

void ai_clear_api_key(app::SecretStore& store, std::string provider,
                      std::function<void(app::CommandResult<std::string>)> done) {
  if (!is_ai_provider(provider)) {
    done(std::unexpected(std::string(kUnsupportedProviderText)));
    return;
  }
  store.remove(ai_api_key_entry(provider), [done = std::move(done)](app::SecretResult<void> r) {
    if (!r && r.error().kind != app::SecretError::Kind::NoEntry) {
      done(std::unexpected(key_store_error_text(r.error(), "Could not remove API key: ")));
      return;
    }
    done(std::string(kKeyRemovedText));
  });
}

}  // namespace corvane::ai
