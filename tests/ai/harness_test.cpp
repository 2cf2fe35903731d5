/*
 * Checks the AI harness prompt, the answer schema and the JSON form of chat messages against fixed
 * strings and sizes. A prompt is built from a provider name and a message list; the tests pin its
 * start, its provider-specific end and the conversation lines that follow. The schema is compared
 * in its sorted written form, so the order of its keys in memory does not matter there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/harness.h"

namespace corvane::ai {
namespace {

TEST(HarnessPrompt, EmptyConversationLengthsPerProvider) {
  const std::string claude = build_harness_prompt("claude", {});
  const std::string codex = build_harness_prompt("codex", {});
  // The exact sizes guard the whole text: an edit that adds or drops a single byte needs new
  // numbers here.
  EXPECT_EQ(claude.size(), 7882U);
  EXPECT_EQ(codex.size(), 7873U);
  EXPECT_TRUE(claude.starts_with("# Corvane AI harness 0.20\n\nYou are the AI layer inside Corvane"));
  EXPECT_TRUE(claude.ends_with("summaries.\n\nConversation:\n"));
  EXPECT_TRUE(codex.ends_with("action-oriented.\n\nConversation:\n"));
  EXPECT_NE(claude.find("clearly labeled partial answer.\n\n\nPROVIDER-SPECIFIC HARNESS\nClaude harness:"),
            std::string::npos);
  // Only exactly "claude" selects Claude's line.
  EXPECT_EQ(build_harness_prompt("Claude", {}), codex);
}

TEST(HarnessPrompt, KeepsTheLastSixteenMessagesUnchanged) {
  std::vector<AiChatMessage> messages;
  for (int i = 1; i <= 17; ++i) {
    messages.push_back({"user", "m" + std::to_string(i) + "."});
  }
  // Index 16 is the 17th and last message. Its empty role leaves a line that starts with the
  // colon, and its line feed is kept.
  messages[16] = {"", "two\nlines"};
  const std::string prompt = build_harness_prompt("codex", messages);
  // The full stop after the number keeps m1 from matching m10 to m16.
  EXPECT_EQ(prompt.find("user: m1."), std::string::npos);
  const auto tail = prompt.substr(prompt.find("Conversation:\n"));
  std::string expected = "Conversation:\n";
  for (int i = 2; i <= 16; ++i) {
    expected += "user: m" + std::to_string(i) + ".\n\n";
  }
  // A blank line stands between messages, but none follows the last.
  expected += ": two\nlines";
  EXPECT_EQ(tail, expected);

  const std::vector<AiChatMessage> three = {{"system", "a"}, {"user", "b"}, {"assistant", "c"}};
  EXPECT_TRUE(build_harness_prompt("claude", three).ends_with("Conversation:\nsystem: a\n\nuser: b\n\nassistant: c"));
}

TEST(AnswerSchema, WrittenSortedAndFreshEachCall) {
  json::Value a = ai_response_schema();
  const json::Value b = ai_response_schema();
  EXPECT_EQ(a, b);
  const std::string written = json::write(a, {.sort_keys = true});
  EXPECT_TRUE(written.starts_with(R"({"additionalProperties":false,"properties":{"answer":{"type":"string"},)"))
      << written;
  EXPECT_NE(written.find(R"("required":["kind","objectId","objectType","expectedUpdatedAt","title","content",)"
                         R"("props","parentId","reason"])"),
            std::string::npos);
  EXPECT_NE(written.find(R"("properties":{"content":{"type":["string","null"]},"expectedUpdatedAt")"),
            std::string::npos);
  EXPECT_NE(written.find(R"("props":{"additionalProperties":true,"type":["object","null"]})"), std::string::npos);
  EXPECT_TRUE(written.ends_with(R"("required":["answer","proposals"],"type":"object"})"));
  // Changing one copy must not show up in a later call.
  a.as_object().set("type", "changed");
  EXPECT_NE(a, ai_response_schema());
}

TEST(ChatMessagesJson, EveryMessageInOrder) {
  std::vector<AiChatMessage> forty(40, AiChatMessage{"user", "x"});
  forty[39] = {"assistant", "last"};
  const auto list = chat_messages_json(forty);
  ASSERT_EQ(list.size(), 40U);
  EXPECT_EQ(json::write(list.back(), {.sort_keys = true}), R"({"content":"last","role":"assistant"})");
  EXPECT_TRUE(chat_messages_json({}).empty());
}

}  // namespace
}  // namespace corvane::ai
