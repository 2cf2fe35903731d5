// Direct API turns against a loopback HTTPS server that answers as the model
// vendors' APIs do; the default API addresses are pinned to it and its
// certificate comes from the test CA.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "ai/api_keys.h"
#include "ai/harness.h"
#include "common/http.h"
#include "ai_fixture.h"

namespace corvane::ai {
namespace {

using namespace std::chrono_literals;
using testing::AiWorkspace;
using testing::run_turn;

const std::string kTlsDir = std::string(CORVANE_FIXTURES_DIR) + "/tls/";

// A copy of what a test needs from a request, because the server's own request object does not
// outlive its handler.
struct Seen {
  std::string path{};
  httplib::Headers headers{};
  std::string body{};
};

std::string header(const Seen& seen, const std::string& name) {
  EXPECT_EQ(seen.headers.count(name), 1U) << name;
  auto it = seen.headers.find(name);
  return it == seen.headers.end() ? "<none>" : it->second;
}

// What the server answers next, and what it saw.
struct Script {
  int status = 200;
  std::string body{};
  // Waits before anything of the response is sent, so the client sees no status line yet.
  std::chrono::milliseconds delay_head{0};
  // Waits after the status and headers have gone out but before the first byte of the body.
  std::chrono::milliseconds stall_body{0};
};

class VendorServer {
 public:
  VendorServer() : server_((kTlsDir + "server.pem").c_str(), (kTlsDir + "server-key.pem").c_str()) {
    server_.set_tcp_nodelay(true);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Script script;
      {
        // The script is copied under the lock and the waiting happens outside it. Otherwise
        // answer() and seen() would block the test for as long as a response is delayed.
        std::lock_guard lock(mutex_);
        seen_.push_back({req.path, req.headers, req.body});
        script = script_;
      }
      std::this_thread::sleep_for(script.delay_head);
      res.status = script.status;
      if (script.stall_body.count() == 0) {
        res.set_content(script.body, "application/json");
        return;
      }
      // The provider runs after the handler has returned and the head has been sent, which is what
      // makes a stall in the body possible. For the same reason it captures the script by value.
      res.set_chunked_content_provider("application/json", [script](std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(script.stall_body);
        sink.write(script.body.data(), script.body.size());
        sink.done();
        return true;
      });
    };
    server_.Post("/v1/messages", handle);
    server_.Post("/v1/chat/completions", handle);
    // Binding happens before the thread starts, so port() is valid as soon as the constructor is
    // done.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Without this wait a short test could reach stop() in the destructor before the server is
    // listening.
    while (!server_.is_running()) {
      std::this_thread::sleep_for(1ms);
    }
  }
  ~VendorServer() {
    // stop() makes the listening call return, and only then can the join finish. Destroying a
    // thread that has not been joined would end the whole test program.
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  void answer(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  Script script_;
  // Grows over the server's whole life and is not cleared by answer(), so the counts in the tests
  // are totals.
  std::vector<Seen> seen_;
};

class ApiTurn : public ::testing::Test {
 protected:
  ApiTurn() {
    ws_.addresses().set(config::Outside::CaFile, kTlsDir + "ca.pem");
    // Each entry reads host, port, target address, target port. The URLs keep the vendors' real
    // host names and only the connection goes to the local server, whose certificate is accepted
    // through the test CA set above.
    ws_.addresses().set(config::Outside::HttpConnectTo,
                        fmt::format("api.anthropic.com:443:127.0.0.1:{0}, api.openai.com:443:127.0.0.1:{0}",
                                    server_.port()));
    // Different letters for the two providers show which key a request carried.
    store_key("claude", std::string(24, 'c'));
    store_key("codex", std::string(24, 'o'));
  }
  // Writes straight into the store, past the checks of the command that saves keys. That is how a
  // test can plant a key which the command would refuse.
  void store_key(std::string_view provider, const std::string& key) {
    ws_.secrets().write(ai_api_key_entry(provider), key, [](app::SecretResult<void> r) { ASSERT_TRUE(r); });
  }
  std::string turn(std::string_view provider, ApiTurnOptions options = {}) {
    return run_turn(ws_.app(), AiTurnRequest{std::string(provider), {{"user", "hi"}}, "api"}, options);
  }
  // The smallest Claude response with one text block. json::write escapes the text, so it may
  // contain quotes and line breaks.
  static std::string claude_text(std::string_view text) {
    return json::write(json::Object{{"content", json::Array{json::Object{{"type", "text"}, {"text", text}}}}});
  }

  AiWorkspace ws_;
  VendorServer server_;
};

constexpr std::string_view kApiAnswer = R"({"answer":"done","proposals":[]})";
constexpr std::string_view kAnswerWritten = R"({"answer":"done","proposals":[]})";

// The workspace holds no records, so the context heading is followed directly by the closing
// instruction.
std::string expected_system(std::string_view provider) {
  return build_harness_prompt(provider, {}) +
         "\n\nLOCAL WORKSPACE CONTEXT\nRecent workspace records (read-only context):\n"
         "\n\nReturn only the JSON object matching the response schema. Do not claim that a write happened; "
         "return proposals for the user to approve.";
}

TEST_F(ApiTurn, ClaudeRequestBytes) {
  server_.answer({.body = claude_text(kApiAnswer)});
  EXPECT_EQ(turn("claude"), kAnswerWritten);
  const auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].path, "/v1/messages");
  EXPECT_EQ(header(seen[0], "x-api-key"), std::string(24, 'c'));
  EXPECT_EQ(header(seen[0], "anthropic-version"), "2023-06-01");
  EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
  // The key must travel in one header only, the one that this vendor expects.
  EXPECT_FALSE(seen[0].headers.contains("Authorization"));
  // Object keys are sorted, which makes a byte comparison possible. Claude takes the system prompt
  // as a member of its own, next to the messages.
  EXPECT_EQ(seen[0].body, R"({"max_tokens":8192,"messages":[{"content":"hi","role":"user"}],)"
                          R"("model":"claude-sonnet-4-20250514","system":)" +
                              json::quote(expected_system("claude")) + "}");
}

TEST_F(ApiTurn, OpenAiRequestBytes) {
  // The content is a string that itself contains JSON, so the answer has to be decoded twice.
  server_.answer({.body = R"({"choices":[{"message":{"content":"{\"answer\":\"done\",\"proposals\":[]}"}}]})"});
  EXPECT_EQ(turn("codex"), kAnswerWritten);
  const auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(header(seen[0], "Authorization"), "Bearer " + std::string(24, 'o'));
  EXPECT_FALSE(seen[0].headers.contains("x-api-key"));
  // Here the system prompt is the first message instead of a separate member, and the response
  // schema is sent along with strict set.
  EXPECT_EQ(seen[0].body, R"({"messages":[{"content":)" + json::quote(expected_system("codex")) +
                              R"(,"role":"system"},{"content":"hi","role":"user"}],"model":"gpt-5.1",)"
                              R"("response_format":{"json_schema":{"name":"corvane_turn","schema":)" +
                              json::write(ai_response_schema(), {.sort_keys = true}) +
                              R"(,"strict":true},"type":"json_schema"}})");
}

TEST_F(ApiTurn, AnswersAndErrorsOfTheVendor) {
  // The body is parsed before the status counts, so the HTML page with status 502 is reported as
  // invalid JSON. An error may be an object with a message or a plain string; anything else gives
  // the general text. Only the first content block is considered: a text block after a tool_use
  // does not help. In "}{" nothing lies between the first opening and the last closing brace, so
  // the parser meets the end at once, whereas "} x {" counts as incomplete.
  const struct {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {200, claude_text("```json\n{\"answer\":\"done\",\"proposals\":[]}\n```"), std::string(kAnswerWritten)},
      {200, claude_text("Here it is: {\"answer\":\"done\",\"proposals\":[]} Hope it helps."),
       std::string(kAnswerWritten)},
      {401, R"({"error":{"type":"auth","message":"invalid x-api-key"}})", "error: invalid x-api-key"},
      {429, R"({"error":"slow down"})", "error: slow down"},
      {400, R"({"error":{"type":"invalid_request_error"}})", "error: The model API returned an error."},
      {502, "<html>Bad gateway</html>", "error: Invalid API response: expected value at line 1 column 1"},
      {200, R"({"content":[{"type":"tool_use"},{"type":"text","text":"{}"}]})",
       "error: Claude returned no text response."},
      {200, R"({"content":[]})", "error: Claude returned no text response."},
      {200, claude_text("}{"), "error: Invalid structured response: EOF while parsing a value at line 1 column 0"},
      {200, claude_text("} x {"), "error: Model returned incomplete JSON."},
      {200, claude_text("no json here"), "error: Model returned no JSON object."},
  };
  for (const auto& c : cases) {
    server_.answer({.status = c.status, .body = c.body});
    EXPECT_EQ(turn("claude"), c.expected) << c.body;
  }
}

TEST_F(ApiTurn, OpenAiWithoutTextAndABodyOverTheCap) {
  server_.answer({.body = R"({"choices":[{"message":{"content":null}}]})"});
  EXPECT_EQ(turn("codex"), "error: OpenAI returned no text response.");
  // One byte over the cap is refused because of its size, although the body holds nothing but
  // blanks.
  server_.answer({.body = std::string(common::kMiB * 32 + 1, ' ')});
  EXPECT_EQ(turn("codex"), "error: Invalid API response: response larger than 32 MiB");
  // Exactly 32 MiB, with the two bytes of "{}" at the end. Leading blanks are valid JSON, so the
  // body is read in full and fails only because it has no choices.
  server_.answer({.body = std::string(common::kMiB * 32 - 2, ' ') + "{}"});
  EXPECT_EQ(turn("codex"), "error: OpenAI returned no text response.");
}

// The server waits 1500 ms and the client gives up after 400 ms. The same limit leads to different
// messages: no response at all means that the API was not reached, while a head without its body
// is an invalid response.
TEST_F(ApiTurn, TimeOutBeforeAndAfterTheHead) {
  server_.answer({.body = claude_text(kApiAnswer), .delay_head = 1500ms});
  const std::string before_head = turn("claude", {.timeout = 400ms});
  EXPECT_TRUE(before_head.starts_with("error: Could not reach Claude API: ")) << before_head;
  server_.answer({.body = claude_text(kApiAnswer), .stall_body = 1500ms});
  const std::string stalled = turn("claude", {.timeout = 400ms});
  EXPECT_TRUE(stalled.starts_with("error: Invalid API response: ")) << stalled;
}

TEST_F(ApiTurn, KeyWithALineBreakSendsNothing) {
  // A line break in a header value would start a new header. The request has to fail before it is
  // sent, so the server must see nothing, not even a request with a shortened key.
  store_key("claude", std::string(12, 'c') + "\r\nX-Injected: yes");
  const std::string answer = turn("claude");
  EXPECT_TRUE(answer.starts_with("error: Could not reach Claude API: ")) << answer;
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(ApiTurn, MissingKeyAndUnreachableStore) {
  // Removes the key that the fixture stored. A key that does not exist and a store that cannot be
  // reached give different messages, and both end the turn before any request.
  ws_.secrets().remove(ai_api_key_entry("codex"), [](app::SecretResult<void>) {});
  EXPECT_EQ(turn("codex"), "error: No API key is configured for codex: No matching entry found in secure storage");
  ws_.secrets().fail_with(app::SecretError{app::SecretError::Kind::Unavailable, "no bus"});
  EXPECT_EQ(turn("claude"), "error: secure AI key store unavailable: no bus");
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(ApiTurn, HttpsOnlyAndPinsToThisMachineOnly) {
  // This target is not the local machine. The pin must be refused with an error that names it, not
  // ignored in favour of the vendor's real address.
  ws_.addresses().set(config::Outside::HttpConnectTo, "api.anthropic.com:443:10.0.0.1:443");
  const std::string far_pin = turn("claude");
  EXPECT_TRUE(far_pin.starts_with("error: HTTP pin api.anthropic.com:443:10.0.0.1:443")) << far_pin;
  ws_.addresses().set(config::Outside::HttpConnectTo, "");
  // Points at the port where the test server really listens, so the turn fails because of the
  // plain http scheme and not for want of a server.
  ws_.addresses().set(config::Outside::AnthropicApiUrl, fmt::format("http://127.0.0.1:{}", server_.port()));
  const std::string plain_http = turn("claude");
  EXPECT_TRUE(plain_http.starts_with("error: Could not reach Claude API: ")) << plain_http;
  EXPECT_TRUE(server_.seen().empty());
}

// Trusted certificates are shared between requests; each request still
// trusts exactly the sources its settings name.
TEST_F(ApiTurn, TrustsOnlyTheCertificatesItsSettingsName) {
  server_.answer({.body = claude_text(kApiAnswer)});
  const std::string accepted = turn("claude");
  EXPECT_EQ(accepted, std::string(kAnswerWritten));
  // The success just before must not carry over: once the CA file is no longer set, the test
  // server's certificate is unknown again.
  ws_.addresses().set(config::Outside::CaFile, "");
  const std::string system_only = turn("claude");
  EXPECT_TRUE(system_only.starts_with("error: Could not reach Claude API: ")) << system_only;
  // A CA file that cannot be read is an error of its own and does not fall back on certificates
  // loaded earlier.
  ws_.addresses().set(config::Outside::CaFile, kTlsDir + "missing.pem");
  EXPECT_EQ(turn("claude"), "error: Could not reach Claude API: error setting certificate file: " + kTlsDir +
                                "missing.pem");
  ws_.addresses().set(config::Outside::CaFile, kTlsDir + "ca.pem");
  EXPECT_EQ(turn("claude"), accepted);
  // Only the first and the last turn got through; the two between failed before their requests
  // reached the handler.
  EXPECT_EQ(server_.seen().size(), 2U);
}

TEST(ParseModelJson, FencesAndCandidates) {
  // A fence may carry any language tag, or none, and its closing half may be absent. The object
  // itself is read strictly: a missing field and a repeated key are both errors. "{ oops" has no
  // closing brace, so it counts as incomplete.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"  {\"answer\":\"a\",\"proposals\":[]}\n", R"({"answer":"a","proposals":[]})"},
      {"```\n{\"answer\":\"a\",\"proposals\":[]}\n```", R"({"answer":"a","proposals":[]})"},
      {"```json {\"answer\":\"a\",\"proposals\":[]}", R"({"answer":"a","proposals":[]})"},
      {"```js\n{\"answer\":\"a\",\"proposals\":[]}\n```", R"({"answer":"a","proposals":[]})"},
      {"{\"answer\":\"a\"}", "error: Invalid structured response: missing field `proposals`"},
      {"{\"answer\":\"a\",\"answer\":\"b\",\"proposals\":[]}", "error: Invalid structured response: duplicate field `answer`"},
      {"{ oops", "error: Model returned incomplete JSON."},
  };
  for (const auto& c : cases) {
    auto r = parse_model_json(c.text);
    EXPECT_EQ(r ? write_turn_result(*r) : "error: " + r.error(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace corvane::ai
