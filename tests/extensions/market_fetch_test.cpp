// market_fetch against a loopback HTTPS server that answers for the market's
// hosts: the address rules, redirects, the byte limit and the digests of
// official release downloads.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/sha256.h"
#include "extensions/market_fixture.h"

namespace corvane::extensions {
namespace {

using testing::MarketReply;
using testing::MarketWorld;

// A successful fetch answers the body as base64 text inside a JSON string, so expectations are
// built in the same two steps. An empty body comes out as a pair of quotes, which the byte limit
// test spells by hand.
std::string b64_answer(std::string_view body) { return json::quote(common::base64_encode(body)); }

const std::string kRelease = "https://github.com/corvane/plugin/releases/download/v1.0.0/plugin.zip";
const std::string kAsset = "https://objects.githubusercontent.com/release/1/plugin.zip";
const std::string kCatalogue = "https://updates.corvane.app/languages/index.json";

// No reply is scripted here. The fixture pins api.github.com and example.org on port 443 to the
// loopback server, so a request let through to them would end in its 404 answer and not in the
// refusal text.
TEST(MarketFetch, RefusesAddressesOutsideTheMarket) {
  MarketWorld world;
  // The catalogue host is accepted for one exact address only, so an added query, a bare "#" or
  // port 444 is refused although the host is right. A mailto address has no host to name, hence
  // "that host". Without a scheme the text already fails to parse, before any host rule applies.
  const struct {
    std::string url;
    std::string answer;
  } cases[] = {
      {"http://github.com/corvane/plugin", "error: market_fetch will not fetch from github.com"},
      {"https://api.github.com/repos/corvane/plugin", "error: market_fetch will not fetch from api.github.com"},
      {"https://example.org/a.zip", "error: market_fetch will not fetch from example.org"},
      {kCatalogue + "?v=2", "error: market_fetch will not fetch from updates.corvane.app"},
      {kCatalogue + "#", "error: market_fetch will not fetch from updates.corvane.app"},
      {"https://updates.corvane.app:444/languages/index.json",
       "error: market_fetch will not fetch from updates.corvane.app"},
      {"mailto:someone@github.com", "error: market_fetch will not fetch from that host"},
      {"github.com/corvane", "error: invalid url: mismatch"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(world.fetch(c.url), c.answer) << c.url;
  }
  // The server counts a request before it looks for a reply, so zero hits show that the refusal
  // came without asking the host.
  EXPECT_EQ(world.server.hits("api.github.com/repos/corvane/plugin"), 0);
}

// These payloads are written by hand because world.fetch takes an unsigned limit and quotes the
// url, so it cannot produce a negative, fractional, textual or missing maxBytes.
TEST(MarketFetch, ArgumentsAreCheckedFirst) {
  MarketWorld world;
  const std::string prefix = "error: invalid args `maxBytes` for command `market_fetch`: ";
  for (const std::string payload : {R"({"url":"https://github.com/a","maxBytes":-1})",
                                    R"({"url":"https://github.com/a","maxBytes":1.5})",
                                    R"({"url":"https://github.com/a","maxBytes":"10"})",
                                    R"({"url":"https://github.com/a"})"}) {
    // Only the prefix is compared: it fixes which argument is blamed and for which command, and
    // leaves the detail after it open.
    EXPECT_TRUE(corvane::testing::call(*world.handle, "market_fetch", payload).starts_with(prefix)) << payload;
  }
  EXPECT_TRUE(corvane::testing::call(*world.handle, "market_fetch", R"({"url":7,"maxBytes":1})")
                  .starts_with("error: invalid args `url` for command `market_fetch`: "));
}

// Both kinds of address succeed, yet the set of official digests stays empty: recording belongs to
// official release downloads alone.
TEST(MarketFetch, RawFilesAndTheCatalogueAreFetchedWithoutADigest) {
  MarketWorld world;
  world.server.reply("raw.githubusercontent.com/corvane/market/main/index.json", {.body = R"({"plugins":[]})"});
  world.server.reply("updates.corvane.app/languages/index.json", {.body = "[\"de\"]"});
  EXPECT_EQ(world.fetch("https://raw.githubusercontent.com/corvane/market/main/index.json"),
            b64_answer(R"({"plugins":[]})"));
  EXPECT_EQ(world.fetch(kCatalogue), b64_answer("[\"de\"]"));
  // The reply is stored under the host without a port, and the server builds its key from the Host
  // header. This passes only if an explicit default port is accepted and also left out of that
  // header.
  EXPECT_EQ(world.fetch("https://updates.corvane.app:443/languages/index.json"), b64_answer("[\"de\"]"));
  EXPECT_TRUE(world.digests().empty());
}

TEST(MarketFetch, StatusesAreAnsweredWithTheirStandardPhrase) {
  MarketWorld world;
  // Off the code host a redirect is not followed: it is the answer.
  world.server.reply("raw.githubusercontent.com/away", {.status = 302, .location = "https://example.org/x"});
  // The body is longer than both the limit of 10 passed below and the fixture's default of 1024,
  // so a limit checked first would change the answer.
  world.server.reply("raw.githubusercontent.com/gone", {.status = 410, .body = std::string(4096, 'x')});
  // 299 has no standard phrase, but as a 2xx status it still counts as success and its body is
  // returned.
  world.server.reply("raw.githubusercontent.com/odd", {.status = 299, .body = "fine"});
  EXPECT_EQ(world.fetch("https://raw.githubusercontent.com/away"),
            "error: https://raw.githubusercontent.com/away returned 302 Found");
  // example.org is pinned to the same server, so a followed redirect would have been counted here.
  EXPECT_EQ(world.server.hits("example.org/x"), 0);
  // Nothing is scripted for this path, so the 404 is the server's own default reply.
  EXPECT_EQ(world.fetch("https://raw.githubusercontent.com/missing"),
            "error: https://raw.githubusercontent.com/missing returned 404 Not Found");
  EXPECT_EQ(world.fetch("https://raw.githubusercontent.com/gone", 10),
            "error: https://raw.githubusercontent.com/gone returned 410 Gone")
      << "the status is answered before the byte limit";
  EXPECT_EQ(world.fetch("https://raw.githubusercontent.com/odd"), b64_answer("fine"));
}

TEST(MarketFetch, SixRedirectsAreFollowedAndTheSeventhFails) {
  MarketWorld world;
  // /six/0 → … → /six/6 answers; /seven/0 → … → /seven/7 would.
  for (const std::string chain : {"six", "seven"}) {
    // This is the number of redirects and also the index of the final page: "six" takes seven
    // requests, /six/0 to /six/6, of which the first six answer with a redirect.
    const int hops = chain == "six" ? 6 : 7;
    for (int i = 0; i < hops; ++i) {
      // Relative and absolute Locations alternate.
      const std::string next = fmt::format("/{}/{}", chain, i + 1);
      // For i = 0 the reply is a 302 to "/six/1", for i = 1 a 307 to the absolute address of
      // /six/2. A relative Location therefore has to be resolved against the page that sent it.
      world.server.reply(fmt::format("raw.githubusercontent.com/{}/{}", chain, i),
                         {.status = i % 2 == 0 ? 302 : 307,
                          .location = i % 2 == 0 ? next : "https://raw.githubusercontent.com" + next});
    }
    world.server.reply(fmt::format("raw.githubusercontent.com/{}/{}", chain, hops), {.body = "end of " + chain});
  }
  EXPECT_EQ(world.fetch("https://raw.githubusercontent.com/six/0"), b64_answer("end of six"));
  // The error names the address first asked for, not the hop at which the chain was given up.
  EXPECT_EQ(world.fetch("https://raw.githubusercontent.com/seven/0"),
            "error: could not fetch https://raw.githubusercontent.com/seven/0: too many redirects");
  // The seventh redirect is refused before its target is requested, although a good reply is
  // waiting there.
  EXPECT_EQ(world.server.hits("raw.githubusercontent.com/seven/7"), 0);
}

TEST(MarketFetch, AnOfficialReleaseStaysOnItsReleaseAndLeavesOneDigest) {
  MarketWorld world;
  const std::string zip = "PK\x03\x04 official bytes";
  world.server.reply("github.com/corvane/plugin/releases/download/v1.0.0/plugin.zip",
                     {.status = 302, .location = kAsset});
  world.server.reply("objects.githubusercontent.com/release/1/plugin.zip", {.body = zip});
  // The v2 target has the right owner but another repository. The v3 target below is the right
  // repository on a host that plain downloads may use but releases may not. Both must be refused.
  world.server.reply("github.com/corvane/plugin/releases/download/v2/plugin.zip",
                     {.status = 302, .location = "https://github.com/corvane/other/releases/download/v2/plugin.zip"});
  world.server.reply("github.com/corvane/plugin/releases/download/v3/plugin.zip",
                     {.status = 302, .location = "https://raw.githubusercontent.com/corvane/plugin/main/plugin.zip"});
  world.server.reply("github.com/corvane/plugin/releases/download/v4/plugin.zip", {.status = 500});

  // The owner is matched without regard to case, so this counts as official too. The server's keys
  // are case-sensitive, so the spelling needs its own scripted reply.
  const std::string capitals = "https://github.com/CORVANE/plugin/releases/download/v1.0.0/plugin.zip";
  world.server.reply("github.com/CORVANE/plugin/releases/download/v1.0.0/plugin.zip",
                     {.status = 301, .location = kAsset});
  EXPECT_EQ(world.fetch(kRelease), b64_answer(zip));
  EXPECT_EQ(world.fetch(capitals), b64_answer(zip));
  // The digest is taken over the downloaded bytes, not the address, and kept in a set, so two
  // addresses leading to the same asset add one entry.
  EXPECT_EQ(world.digests(), std::set<std::string>{common::sha256_hex(zip)}) << "the same bytes twice: one digest";

  EXPECT_EQ(world.fetch("https://github.com/corvane/plugin/releases/download/v2/plugin.zip"),
            "error: could not fetch https://github.com/corvane/plugin/releases/download/v2/plugin.zip: redirect "
            "leaves the official release");
  EXPECT_EQ(world.fetch("https://github.com/corvane/plugin/releases/download/v3/plugin.zip"),
            "error: could not fetch https://github.com/corvane/plugin/releases/download/v3/plugin.zip: redirect "
            "leaves the official release");
  EXPECT_EQ(world.fetch("https://github.com/corvane/plugin/releases/download/v4/plugin.zip"),
            "error: https://github.com/corvane/plugin/releases/download/v4/plugin.zip returned 500 Internal Server "
            "Error");
  // The digest from the successful downloads is still there after the two refused redirects and
  // the 500, so the count must remain one and not drop to zero.
  EXPECT_EQ(world.digests().size(), 1u) << "failed fetches record nothing";
}

TEST(MarketFetch, AnotherOwnersReleaseIsAPlainDownload) {
  MarketWorld world;
  // The same kind of redirect, from a release to the raw host, fails for the official owner in the
  // test above. Here no release is recognised, so the plain rules follow it and no digest is
  // recorded.
  world.server.reply("github.com/someone/plugin/releases/download/v1/plugin.zip",
                     {.status = 302, .location = "https://raw.githubusercontent.com/someone/plugin/v1/plugin.zip"});
  world.server.reply("raw.githubusercontent.com/someone/plugin/v1/plugin.zip", {.body = "their bytes"});
  EXPECT_EQ(world.fetch("https://github.com/someone/plugin/releases/download/v1/plugin.zip"),
            b64_answer("their bytes"));
  EXPECT_TRUE(world.digests().empty());
}

TEST(MarketFetch, TheCatalogueIsNeverRedirected) {
  MarketWorld world;
  // The target is on a host that a plain download may be redirected to, so only the catalogue's
  // own rule can cause this failure.
  world.server.reply("updates.corvane.app/languages/index.json",
                     {.status = 302, .location = "https://raw.githubusercontent.com/index.json"});
  EXPECT_EQ(world.fetch(kCatalogue),
            "error: could not fetch " + kCatalogue + ": language catalogue must not redirect");
}

TEST(MarketFetch, TheByteLimitWithAndWithoutADeclaredLength) {
  MarketWorld world;
  // With a declared length the size is known from the headers. A chunked reply announces none, so
  // the limit can only be noticed by counting what arrives. Both must give the same answers.
  for (const bool declared : {true, false}) {
    // Scripting an address again replaces its earlier reply, so the second round serves the same
    // bodies chunked.
    world.server.reply("raw.githubusercontent.com/empty", {.body = "", .declare_length = declared});
    world.server.reply("raw.githubusercontent.com/ten", {.body = "0123456789", .declare_length = declared});
    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. A limit of 0 is a
    // real limit, not "unlimited": it admits the empty body and nothing longer.
    const struct {
      std::string path;
      std::uint64_t max_bytes;
      std::string answer;
    } cases[] = {
        {"/empty", 0, "\"\""},
        {"/ten", 0, "error: https://raw.githubusercontent.com/ten is larger than the byte limit"},
        {"/ten", 9, "error: https://raw.githubusercontent.com/ten is larger than the byte limit"},
        {"/ten", 10, b64_answer("0123456789")},
        {"/ten", 11, b64_answer("0123456789")},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(world.fetch("https://raw.githubusercontent.com" + c.path, c.max_bytes), c.answer)
          << c.path << " " << c.max_bytes << (declared ? " declared" : " chunked");
    }
  }
}

TEST(MarketFetch, NoAnswerIsACouldNotFetch) {
  MarketWorld world;
  // The fixture has already pinned the hosts to its server, so this changes the state the handle
  // holds. The new pin must take effect on a handle that is already built.
  auto addresses = world.handle->try_state<config::OutsideAddresses>();
  // Nothing listens on port 1 of loopback.
  addresses->set(config::Outside::HttpConnectTo, "raw.githubusercontent.com:443:127.0.0.1:1");
  const std::string answer = world.fetch("https://raw.githubusercontent.com/a");
  // The text after the address is the cause of the failed connection, which is left open; only the
  // form of the error is fixed.
  EXPECT_TRUE(answer.starts_with("error: could not fetch https://raw.githubusercontent.com/a: ")) << answer;
}

}  // namespace
}  // namespace corvane::extensions
