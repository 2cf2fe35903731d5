// The model vendors' API keys, one per provider, kept in the secret store
// under the service "com.corvane.ai.api" with the provider as the account. A
// key never travels towards the interface.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/invoke.h"
#include "app/secret_store.h"

namespace corvane::ai {

inline constexpr std::string_view kApiKeyService = "com.corvane.ai.api";
inline constexpr std::string_view kUnsupportedProviderText = "Unsupported AI provider.";
inline constexpr std::string_view kKeyLengthText = "The API key length is not valid.";
inline constexpr std::string_view kKeyCharactersText =
    "The API key must not contain spaces, line breaks or control characters.";
inline constexpr std::string_view kKeySavedText = "API key saved in the system keyring";
inline constexpr std::string_view kKeyRemovedText = "API key removed";
// Bounds of a stored key's length in UTF-8 bytes, after trimming.
inline constexpr std::size_t kMinApiKeyBytes = 20;
inline constexpr std::size_t kMaxApiKeyBytes = 500;

// "claude" or "codex", exactly.
bool is_ai_provider(std::string_view provider);

// The provider's entry in the secret store. Opening it touches nothing.
app::SecretEntry ai_api_key_entry(std::string_view provider);

// "secure AI key store unavailable: {e}" when the store could not be reached,
// else `prefix` followed by the store's text.
std::string key_store_error_text(const app::SecretError& error, std::string_view prefix);

// Stores the trimmed key. Answers through `done` (on any thread):
// kKeySavedText, or "Unsupported AI provider.", "The API key length is not
// valid.", kKeyCharactersText (a white space or control character left inside
// the trimmed key; nothing is stored), "secure AI key store unavailable:
// {e}", "Could not save API key securely: {e}" in the order of their checks.
void ai_set_api_key(app::SecretStore& store, std::string provider, std::string_view api_key,
                    std::function<void(app::CommandResult<std::string>)> done);

// Removes the provider's key; a provider without one is fine. Answers
// kKeyRemovedText, or "Unsupported AI provider.", "secure AI key store
// unavailable: {e}", "Could not remove API key: {e}".
void ai_clear_api_key(app::SecretStore& store, std::string provider,
                      std::function<void(app::CommandResult<std::string>)> done);

}  // namespace corvane::ai
