/*
 * Checks the commands that save and remove a provider's API key, from the JSON arguments to what
 * ends up in the secret store. The fixture's tests send commands through an application handle and
 * then look into the in-memory store behind it, so the answer and the stored value are checked
 * separately. The order of the checks is fixed as well: provider first, then the trimmed length,
 * then forbidden characters. A refused key leaves the store as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "ai/api_keys.h"
#include "app/command_harness.h"
#include "app/secret_store.h"

namespace corvane::ai {
namespace {

using corvane::testing::call;

class ApiKeyCommands : public ::testing::Test {
 protected:
  ApiKeyCommands() { handle_->manage<app::SecretStore>(store_); }

  std::string set(std::string_view provider, const std::string& key) {
    // json::write does the escaping, so keys with control characters reach the command unchanged.
    return call(*handle_, "ai_set_api_key",
                json::write(json::Object{{"provider", provider}, {"apiKey", key}}));
  }
  // Reads the store without going through a command; nullopt means that there is no entry.
  std::optional<std::string> stored(std::string_view provider) { return store_->peek(ai_api_key_entry(provider)); }

  std::unique_ptr<app::AppHandle> handle_ = corvane::testing::make_handle();
  std::shared_ptr<app::MemorySecretStore> store_ = std::make_shared<app::MemorySecretStore>();
};

TEST_F(ApiKeyCommands, KeyLengthsInBytesAfterTrimming) {
  const std::string saved = "\"API key saved in the system keyring\"";
  const std::string refused = "error: The API key length is not valid.";
  // Ten letters of two bytes each: 20 bytes but only 10 characters. That this key is accepted
  // shows that bytes are counted.
  std::string two_byte;
  for (int i = 0; i < 10; ++i) {
    two_byte += "\xc3\xa9";
  }
  // Lengths from 20 to 500 are accepted, both ends included. The padded key has 25 bytes as sent
  // but 19 after trimming, so it is refused.
  const struct {
    std::string key;
    std::string expected;
  } cases[] = {
      {std::string(19, 'k'), refused},         {std::string(20, 'k'), saved},
      {std::string(500, 'k'), saved},          {std::string(501, 'k'), refused},
      {two_byte, saved},                       {" \n\t" + std::string(19, 'k') + "\r\n ", refused},
      {"   ", refused},                        {"", refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set("codex", c.key), c.expected) << c.key.size();
    if (c.expected == saved) {
      EXPECT_EQ(stored("codex"), c.key);
    }
  }
  // Trimming covers Unicode white space too, here the ideographic space U+3000.
  EXPECT_EQ(set("claude", "\u3000 \n" + std::string(20, 'k') + " \r\n\t"), saved);
  EXPECT_EQ(stored("claude"), std::string(20, 'k'));
  EXPECT_EQ(stored("codex"), two_byte);
}

TEST_F(ApiKeyCommands, SpaceOrControlInsideTheKeyIsRefusedAndNothingStored) {
  const std::string half(12, 'k');
  const std::string refused =
      "error: The API key must not contain spaces, line breaks or control characters.";
  ASSERT_EQ(set("claude", std::string(24, 'a')), "\"API key saved in the system keyring\"");
  // Each key has at least 25 bytes, so it passes the length rule and reaches the character check.
  // The list includes NUL, DEL, two control characters beyond ASCII, and the Unicode line
  // separator. NUL needs the sized constructor, since a plain literal would end there.
  const std::string insides[] = {"\r\n", " ", "\t", std::string(1, '\0'), "\x7f", "\xc2\x85", "\xc2\x9b",
                                 "\xe2\x80\xa8", "\xe3\x80\x80"};
  for (const std::string& inside : insides) {
    EXPECT_EQ(set("claude", half + inside + half), refused) << json::write(json::Value(inside));
    // Surrounding white space is still trimmed before the check.
    EXPECT_EQ(set("claude", "\r\n " + half + inside + half + "\r\n"), refused);
  }
  // The key saved at the start has survived all the refusals.
  EXPECT_EQ(stored("claude"), std::string(24, 'a'));
  // The length rule is checked first.
  EXPECT_EQ(set("codex", "ab\r\ncd"), "error: The API key length is not valid.");
}

TEST_F(ApiKeyCommands, ProviderCheckedBeforeTheKeyAndArguments) {
  // The empty key would fail the length rule as well, so this message shows that the provider is
  // checked first.
  EXPECT_EQ(set("Claude", ""), "error: Unsupported AI provider.");
  EXPECT_EQ(call(*handle_, "ai_clear_api_key", R"({"provider":"gemini"})"), "error: Unsupported AI provider.");
  EXPECT_TRUE(call(*handle_, "ai_set_api_key", R"({"provider":"claude"})").starts_with("error: "));
  EXPECT_TRUE(call(*handle_, "ai_set_api_key", R"({"provider":"claude","apiKey":5})").starts_with("error: "));
}

TEST_F(ApiKeyCommands, ClearRemovesAndAMissingKeyIsFine) {
  ASSERT_EQ(set("claude", std::string(30, 'c')), "\"API key saved in the system keyring\"");
  ASSERT_EQ(set("codex", std::string(30, 'x')), "\"API key saved in the system keyring\"");
  EXPECT_EQ(call(*handle_, "ai_clear_api_key", R"({"provider":"claude"})"), "\"API key removed\"");
  EXPECT_EQ(stored("claude"), std::nullopt);
  EXPECT_EQ(stored("codex"), std::string(30, 'x'));
  // Removing a key that is already gone gives the same answer, so a caller may repeat the command.
  EXPECT_EQ(call(*handle_, "ai_clear_api_key", R"({"provider":"claude"})"), "\"API key removed\"");
}

TEST_F(ApiKeyCommands, StoreFailuresNameTheirStep) {
  // The failure stays in force until it is replaced, so it hits both calls that follow.
  store_->fail_with(app::SecretError{app::SecretError::Kind::Unavailable, "no bus"});
  EXPECT_EQ(set("claude", std::string(30, 'c')), "error: secure AI key store unavailable: no bus");
  EXPECT_EQ(call(*handle_, "ai_clear_api_key", R"({"provider":"claude"})"),
            "error: secure AI key store unavailable: no bus");
  store_->fail_with(app::SecretError{app::SecretError::Kind::Failed, "locked"});
  EXPECT_EQ(set("claude", std::string(30, 'c')), "error: Could not save API key securely: locked");
  EXPECT_EQ(call(*handle_, "ai_clear_api_key", R"({"provider":"claude"})"), "error: Could not remove API key: locked");
}

TEST(ApiKeyCommandsWithoutStore, AnswerThatTheStoreIsMissing) {
  auto handle = corvane::testing::make_handle();
  EXPECT_TRUE(call(*handle, "ai_clear_api_key", R"({"provider":"claude"})").starts_with("error: "));
}

}  // namespace
}  // namespace corvane::ai
