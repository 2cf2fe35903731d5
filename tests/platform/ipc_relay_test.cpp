#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/event_hub.h"
#include "platform/ipc_relay.h"
#include "platform/page_addresses.h"

namespace corvane::platform {
namespace {

TEST(PlatformIpcRelay, ReadsTheRelaysMessages) {
  auto full = parse_relay_message(R"({"cmd":"get_object","args":{"id":"a"}})");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->cmd, "get_object");
  EXPECT_EQ(json::write(full->args), R"({"id":"a"})");

  auto bare = parse_relay_message(R"({"cmd":"plugin:event|listen"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->args.is_null());

  // Only a true "paste" marks the request as made during a paste.
  for (const auto& [text, in_paste] : {std::pair{R"({"cmd":"c","args":{},"paste":true})", true},
                                       std::pair{R"({"cmd":"c","args":{},"paste":"yes"})", false},
                                       std::pair{R"({"cmd":"c","args":{}})", false}}) {
    auto marked = parse_relay_message(text);
    ASSERT_TRUE(marked.has_value()) << text;
    EXPECT_EQ(marked->in_paste, in_paste) << text;
  }

  for (const char* bad : {"", "[]", R"("get_object")", R"({"args":{}})", R"({"cmd":5})", "{\"cmd\":"}) {
    EXPECT_FALSE(parse_relay_message(bad).has_value()) << bad;
  }
}

// An answer reaches the page in ASCII only and reads back as the same value.
TEST(PlatformIpcRelay, AnswersReachThePageInAsciiOnly) {
  EXPECT_FALSE(ascii_answer(R"({"title":"plain","n":[1,2]})").has_value());
  // A text mostly past ASCII stays as it is: its escapes would be three times its two-byte size.
  EXPECT_FALSE(ascii_answer("\"\u4e2d\u6587\u7b14\u8bb0 ok\"").has_value());
  EXPECT_TRUE(ascii_answer("\"\u4e2d mostly ASCII\"").has_value());
  for (const auto& [text, ascii] : {
           std::pair<std::string, std::string>{"\"Bench \u00b7 note\"", R"("Bench \u00b7 note")"},
           {"\"price \u20ac5 in the summer, \u00e9t\u00e9\"", R"("price \u20ac5 in the summer, \u00e9t\u00e9")"},
           {"\"smile \U0001F600 please\"", R"("smile \ud83d\ude00 please")"},
           // Bytes that are no UTF-8 stay as they are, the characters around them escaped.
           {"\"some text a\xff\u00e9\xe2\x82 and more text\"", "\"some text a\xff\\u00e9\xe2\x82 and more text\""},
       }) {
    const auto written = ascii_answer(text);
    ASSERT_TRUE(written.has_value()) << text;
    EXPECT_EQ(*written, ascii) << text;
  }

  // A note's content is JSON inside a JSON string: both levels read back the same.
  json::Object doc;
  doc.push_back("text", json::Value("caf\u00e9 \u201cquoted\u201d \U0001F4DD \\ \""));
  json::Object object;
  object.push_back("title", json::Value("Bench \u00b7 large note"));
  object.push_back("content", json::Value(json::write(json::Value(std::move(doc)))));
  const std::string answer = json::write(json::Value(std::move(object)));
  const auto ascii = ascii_answer(answer);
  ASSERT_TRUE(ascii.has_value());
  EXPECT_TRUE(std::ranges::all_of(*ascii, [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  auto read = json::parse(*ascii);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(json::write(*read), answer);
}

// The script carries the event's detail as a JSON text inside a string
// literal; whatever the payload holds, the page must read back exactly it.
TEST(PlatformIpcRelay, EventScriptCarriesTheDetailIntact) {
  json::Object payload;
  payload.push_back("quote", json::Value("a\"b'c\\d</script>\u2028\n"));
  const std::string script = event_dispatch_script("markdown-open-pending", 3, json::Value(41),
                                                   json::Value(std::move(payload)));
  const std::string head = "document.dispatchEvent(new CustomEvent('corvane-ipc-event', { detail: ";
  const std::string tail = " }));";
  ASSERT_TRUE(script.starts_with(head)) << script;
  ASSERT_TRUE(script.ends_with(tail)) << script;
  auto literal = json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()));
  ASSERT_TRUE(literal && literal->is_string()) << script;
  auto detail = json::parse(literal->as_string());
  ASSERT_TRUE(detail.has_value());
  EXPECT_EQ(json::write(*detail),
            R"({"event":"markdown-open-pending","id":3,"handler":41,"payload":{"quote":"a\"b'c\\d</script>)"
            "\u2028\\n\"}}");
}

TEST(PlatformIpcRelay, RelayScriptHasNoPlaceholdersLeft) {
  for (bool automation : {false, true}) {
    const std::string script = relay_script(automation, json::Value(json::Object{}));
    EXPECT_EQ(script.find('@'), std::string::npos);
    EXPECT_NE(script.find(automation ? "const automation = true;" : "const automation = false;"),
              std::string::npos);
  }
}

// The addresses go in last and whole: a placeholder-like text inside them
// stays as it is.
TEST(PlatformIpcRelay, RelayScriptCarriesTheAddresses) {
  config::OutsideAddresses table;
  table.set(config::Outside::IssueTrackerUrl, "https://example.test/@HANDLER@/new");
  table.set(config::Outside::UpdateEndpoint, "https://updates.example.test:8443/latest.json");
  const json::Value addresses = page_addresses(table);
  EXPECT_EQ(addresses.find("issueTracker")->as_string(), "https://example.test/@HANDLER@/new");
  EXPECT_EQ(addresses.find("languageCatalogue")->as_string(),
            "https://updates.example.test:8443/languages/index.json");
  EXPECT_EQ(addresses.find("codeHost")->as_string(), "github.com");
  EXPECT_EQ(addresses.find("themeCatalogue")->as_string(), "https://updates.example.test:8443/themes/index.json");
  EXPECT_EQ(addresses.find("officialOwner")->as_string(), "corvane");

  const std::string script = relay_script(false, addresses);
  EXPECT_NE(script.find("const addresses = " + json::write(addresses) + ";"), std::string::npos);
  EXPECT_NE(script.find("send('corvane-ipc-info', { automation, addresses });"), std::string::npos);
}

TEST(PlatformIpcRelay, LanguageCatalogueFollowsTheUpdateEndpoint) {
  const struct {
    const char* endpoint;
    const char* catalogue;
  } cases[] = {
      {"https://Updates.Corvane.app/latest.json", "https://updates.corvane.app/languages/index.json"},
      {"https://updates.corvane.app:443/x/latest.json", "https://updates.corvane.app/languages/index.json"},
      {"https://127.0.0.1:9/latest.json", "https://127.0.0.1:9/languages/index.json"},
      {"not an address", ""},
  };
  for (const auto& c : cases) {
    config::OutsideAddresses table;
    table.set(config::Outside::UpdateEndpoint, c.endpoint);
    EXPECT_EQ(page_addresses(table).find("languageCatalogue")->as_string(), c.catalogue) << c.endpoint;
  }
}

// The page reads the plugin catalogue itself, so a loopback test server may be plain http.
TEST(PlatformIpcRelay, PluginCatalogueKeepsTheEndpointScheme) {
  config::OutsideAddresses table;
  table.set(config::Outside::UpdateEndpoint, "HTTP://127.0.0.1:9/latest.json");
  table.set(config::Outside::MarketOwner, "CorVane");
  const json::Value addresses = page_addresses(table);
  EXPECT_EQ(addresses.find("pluginCatalogue")->as_string(), "http://127.0.0.1:9/plugins/index.json");
  EXPECT_EQ(addresses.find("officialOwner")->as_string(), "corvane");
  table.set(config::Outside::UpdateEndpoint, "not an address");
  EXPECT_EQ(page_addresses(table).find("pluginCatalogue")->as_string(), "");
}

TEST(PlatformEventHub, SubscriptionsByEventAndNumber) {
  EventHub hub;
  EXPECT_EQ(hub.listen("a", json::Value(10)), 1u);
  EXPECT_EQ(hub.listen("b", json::Value(11)), 2u);
  EXPECT_EQ(hub.listen("a", json::Value(12)), 3u);
  auto a = hub.listeners_of("a");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].id, 1u);
  EXPECT_EQ(a[1].handler, json::Value(12));

  hub.unlisten("b", 1);  // the number belongs to another event
  EXPECT_EQ(hub.listeners_of("a").size(), 2u);
  hub.unlisten("a", 1);
  EXPECT_EQ(hub.listeners_of("a").size(), 1u);

  hub.clear();
  EXPECT_TRUE(hub.listeners_of("a").empty());
  EXPECT_TRUE(hub.listeners_of("b").empty());
  EXPECT_EQ(hub.listen("a", json::Value(1)), 4u);  // numbers are never reused
}

}  // namespace
}  // namespace corvane::platform
