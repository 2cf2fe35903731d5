/*
 * Checks, stores and removes the providers' API keys. A refused argument is answered through
 * `done` before the call returns, and otherwise the answer comes from the store's callback, so
 * callers must cope with both. ai_set_api_key trims first and applies its length and character
 * checks to the trimmed key; key_store_error_text words the store's failures for both operations.
 */
#include "ai/api_keys.h"

#include <unicode/utf8.h>

#include <cstdint>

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

namespace {

// Whether the text holds a white space or control character anywhere: such a
// key can only be a paste gone wrong, and a line break in it would end the
// request header that carries it.
bool has_space_or_control(std::string_view key) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  // The caller has already limited the key to 500 bytes, so the narrowing loses nothing.
  const auto length = static_cast<std::int32_t>(key.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Decodes one character and moves `i` past it, so a no-break space, bytes C2 A0, is judged as
    // U+00A0 and not as two separate bytes.
    U8_NEXT(bytes, i, length, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || common::is_white_space(static_cast<char32_t>(c))) {
      return true;  // an ill-formed byte reads as a negative value
    }
  }
  return false;
}

}  // namespace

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
  if (has_space_or_control(key)) {
    done(std::unexpected(std::string(kKeyCharactersText)));
    return;
  }
  // `key` is only a view into the caller's text, so the store is given a string of its own.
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
    // A missing entry is already the wanted outcome, so clearing twice gives the same answer.
    if (!r && r.error().kind != app::SecretError::Kind::NoEntry) {
      done(std::unexpected(key_store_error_text(r.error(), "Could not remove API key: ")));
      return;
    }
    done(std::string(kKeyRemovedText));
  });
}

}  // namespace corvane::ai
