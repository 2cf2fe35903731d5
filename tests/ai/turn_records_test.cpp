/*
 * Reads AI turn requests and results from JSON and compares the outcome, a value or an error
 * message, with fixed strings. Requests are parsed into a JSON value first and then converted;
 * results are read straight from text and written back, apart from one test that converts a parsed
 * value. The two routes differ on repeated keys: a parsed value keeps the later one, while reading
 * from text reports a duplicate field.
 */
#include <gtest/gtest.h>

#include <string>

#include "ai/turn_records.h"

namespace corvane::ai {
namespace {

std::string request_outcome(const std::string& text) {
  auto value = json::parse(text);
  if (!value) {
    return "parse: " + value.error().to_string();
  }
  auto request = AiTurnRequest::from_json(*value);
  if (!request) {
    return "error: " + request.error().to_string();
  }
  // Success reads as provider, message count and mode, then role and content for each message, as
  // in codex|1|api|user:hi. The prefixes parse: and error: tell a syntax fault from a wrong shape.
  std::string out = request->provider + "|" + std::to_string(request->messages.size()) + "|" +
                    request->mode.value_or("<none>");
  for (const auto& m : request->messages) {
    out += "|" + m.role + ":" + m.content;
  }
  return out;
}

// An object may leave out mode or give it as null, and may carry unknown keys such as at. The
// array form goes by position and must hold exactly three elements, so mode cannot be left out
// there: two elements fail, and so do four.
TEST(AiTurnRequestRead, ObjectArrayAndFaultyForms) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"provider":"claude","messages":[]})", "claude|0|<none>"},
      {R"({"provider":"claude","messages":[],"mode":null})", "claude|0|<none>"},
      {R"({"mode":"api","messages":[{"role":"user","content":"hi","at":5}],"provider":"codex"})",
       "codex|1|api|user:hi"},
      {R"(["codex",[["user","hi"]],"api"])", "codex|1|api|user:hi"},
      {R"(["codex",[]])", "error: invalid length 2, expected struct AiTurnRequest with 3 elements"},
      {R"(["codex",[],null,1])", "error: invalid length 4, expected fewer elements in array"},
      {R"({"provider":"claude","messages":[{"role":"user"}]})", "error: missing field `content`"},
      {R"({"provider":"claude","messages":[{"role":"user","content":"a"},5]})",
       "error: invalid type: integer `5`, expected struct AiChatMessage"},
      {R"({"provider":null,"messages":[]})", "error: invalid type: null, expected a string"},
      {R"({"messages":[]})", "error: missing field `provider`"},
      {R"("claude")", "error: invalid type: string \"claude\", expected struct AiTurnRequest"},
      // A parsed value takes the later of two equal keys.
      {R"({"provider":"claude","provider":"codex","messages":[]})", "codex|0|<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_outcome(c.text), c.expected) << c.text;
  }
}

std::string result_outcome(const std::string& text) {
  auto result = AiTurnResult::from_text(text);
  if (!result) {
    return "error: " + result.error().to_string();
  }
  return write_turn_result(*result);
}

TEST(AiTurnResultRead, ProposalsWrittenBackWithEveryKey) {
  EXPECT_EQ(result_outcome(R"( {"answer":"","proposals":[]} )"), R"({"answer":"","proposals":[]})");
  // Keys left out of a proposal come back as null, in a fixed order whatever order they arrived
  // in.
  EXPECT_EQ(result_outcome(R"({"proposals":[{"reason":"r","kind":"delete"}],"answer":"a"})"),
            R"({"answer":"a","proposals":[{"kind":"delete","objectId":null,"objectType":null,)"
            R"("expectedUpdatedAt":null,"title":null,"content":null,"props":null,"parentId":null,"reason":"r"}]})");
  // The nine positions follow the order of the written keys. Inside props the keys are sorted at
  // both levels, so z before a comes back as a before z.
  EXPECT_EQ(result_outcome(R"(["a",[["update","o1","task",-5,"T","C",{"z":1,"a":{"y":2,"b":3}},"p","why"]]])"),
            R"({"answer":"a","proposals":[{"kind":"update","objectId":"o1","objectType":"task",)"
            R"("expectedUpdatedAt":-5,"title":"T","content":"C","props":{"a":{"b":3,"y":2},"z":1},)"
            R"("parentId":"p","reason":"why"}]})");
}

TEST(AiTurnResultRead, PropsKeepAnyValue) {
  for (const char* props : {R"("text")", "12.5", "[1,{}]", "{}", "null"}) {
    const std::string text =
        std::string(R"({"answer":"a","proposals":[{"kind":"k","reason":"r","props":)") + props + "}]}";
    const std::string written = result_outcome(text);
    // The comma after the value makes sure that the whole of props was matched, since parentId
    // follows it.
    EXPECT_NE(written.find(std::string("\"props\":") + props + ","), std::string::npos) << written;
  }
}

TEST(AiTurnResultRead, ExpectedUpdatedAtAndOtherFaults) {
  auto with_time = [](const std::string& time) {
    return result_outcome(R"({"answer":"a","proposals":[{"kind":"k","reason":"r","expectedUpdatedAt":)" + time +
                          "}]}");
  };
  // The lowest signed 64-bit integer is accepted, while 9223372036854775808, one above the
  // highest, is refused. So are 1.0 and 1e3: a whole value written as a float does not count as an
  // integer.
  EXPECT_NE(with_time("-9223372036854775808").find("-9223372036854775808"), std::string::npos);
  for (const char* bad : {"1.5", "1e3", "1.0", R"("5")", "9223372036854775808"}) {
    EXPECT_TRUE(with_time(bad).starts_with("error: invalid")) << bad << " " << with_time(bad);
  }
  // The array form needs all nine places, even where the fields are null.
  EXPECT_EQ(result_outcome(R"({"answer":"a","proposals":[["update",null,null,null,null,null,null,null]]})"),
            "error: invalid length 8, expected struct AiProposal with 9 elements");
  EXPECT_EQ(result_outcome(R"({"answer":"a","proposals":[{"kind":"k","reason":null}]})"),
            "error: invalid type: null, expected a string");
  EXPECT_EQ(result_outcome(R"({"answer":"a","answer":"b","proposals":[]})"), "error: duplicate field `answer`");
  EXPECT_EQ(result_outcome(R"({"answer":"a","proposals":[{"kind":"k","kind":"l","reason":"r"}]})"),
            "error: duplicate field `kind`");
  EXPECT_TRUE(result_outcome(R"({"answer":"a","proposals":[]} x)").starts_with("error: trailing characters"));
}

TEST(AiTurnResultRead, RepeatedKeysInAParsedValueTakeTheLater) {
  auto value = json::parse(R"({"answer":"a","answer":"b","proposals":[]})");
  ASSERT_TRUE(value);
  auto result = AiTurnResult::from_json(*value);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->answer, "b");
}

TEST(AiTurnResultRead, NestingDepthLimit) {
  // With 127 levels props gets 124 nested arrays and is read; with 128 it gets 125 and the reader
  // reports the limit.
  auto nested_props = [](int levels) {
    // The result object and the proposals array and proposal object are
    // three levels; props adds the rest.
    const int inner = levels - 3;
    return R"({"answer":"a","proposals":[{"kind":"k","reason":"r","props":)" + std::string(inner, '[') +
           std::string(inner, ']') + "}]}";
  };
  EXPECT_FALSE(result_outcome(nested_props(127)).starts_with("error:"));
  EXPECT_TRUE(result_outcome(nested_props(128)).starts_with("error: recursion limit exceeded"))
      << result_outcome(nested_props(128));
}

}  // namespace
}  // namespace corvane::ai
