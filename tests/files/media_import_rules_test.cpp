// The URL import's pure rules, and the plugin standing it checks before any
// network work.
#include <boost/url/parse.hpp>

#include <gtest/gtest.h>

#include "media_import_fixture.h"

namespace corvane::files::media_import {
namespace {

// Two checks work together here: is_valid_host_pattern judges the spelling of one entry, and
// host_is_declared matches a host against a plugin's list of entries.
TEST(HostPatterns, ValidityAndMatching) {
  for (const auto* valid : {"example.com", "*.cdn.example.com", "a-b.example.com", "x1.io"}) {
    EXPECT_TRUE(is_valid_host_pattern(valid)) << valid;
  }
  // The refusals cover a single label, a wildcard with nothing behind it, a trailing dot, an empty
  // label, a hyphen at either end of a label, an underscore and a last label made of digits.
  for (const auto* invalid : {"localhost", "*", "*.", "example.com.", "a..b.com", "-x.example.com",
                              "img_1.example.com", "example.123", "x-.example.com", "*.com.", ""}) {
    EXPECT_FALSE(is_valid_host_pattern(invalid)) << invalid;
  }
  // DNS allows at most 63 characters in a label, so these two patterns sit on either side of the
  // limit.
  EXPECT_TRUE(is_valid_host_pattern(std::string(63, 'a') + ".com"));
  EXPECT_FALSE(is_valid_host_pattern(std::string(64, 'a') + ".com"));

  const std::vector<std::string> wildcard = {"*.example.com"};
  struct Case {
    std::string host;
    bool declared;
  };
  // A wildcard covers subdomains at more than one depth but not the bare domain. The last two
  // hosts would slip through a plain suffix comparison: ".example.com" has nothing in front of the
  // dot, and "aexample.com" ends in the right letters without a label boundary.
  for (const auto& [host, declared] : std::vector<Case>{{"example.com", false},
                                                        {"a.example.com", true},
                                                        {"x.y.example.com", true},
                                                        {".example.com", false},
                                                        {"aexample.com", false}}) {
    EXPECT_EQ(host_is_declared(host, wildcard), declared) << host;
  }
  // The declared entry is trimmed and compared without regard to case, so a loosely typed manifest
  // still matches a lowercase host.
  EXPECT_TRUE(host_is_declared("img.example.com", {"  IMG.Example.COM \t"}));
  // An entry that is not a valid pattern matches nothing, not even a host spelled exactly like it,
  // and it does not stop a later valid entry from matching.
  EXPECT_FALSE(host_is_declared("localhost", {"localhost"}));
  EXPECT_TRUE(host_is_declared("b.org", {"localhost", "b.org"}));
}

TEST(PublicAddresses, RangesAndTheirEdges) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const std::vector<Case> cases = {
      {"0.0.0.0", false},        {"0.255.255.255", false},   {"1.0.0.0", true},
      {"9.255.255.255", true},   {"10.0.0.0", false},        {"10.255.255.255", false},
      {"11.0.0.0", true},        {"100.63.255.255", true},   {"100.64.0.0", false},
      {"100.127.255.255", false}, {"100.128.0.0", true},     {"127.0.0.0", false},
      {"127.255.255.255", false}, {"169.254.0.0", false},    {"169.254.255.255", false},
      {"172.15.255.255", true},  {"172.16.0.0", false},      {"172.31.255.255", false},
      {"172.32.0.0", true},      {"192.0.0.8", true},        {"192.0.2.0", false},
      {"192.0.2.255", false},    {"192.168.0.0", false},     {"192.168.255.255", false},
      {"198.17.255.255", true},  {"198.18.0.0", false},      {"198.19.255.255", false},
      {"198.20.0.0", true},      {"198.51.100.0", false},    {"198.51.100.255", false},
      {"203.0.113.0", false},    {"203.0.113.255", false},   {"223.255.255.255", true},
      {"224.0.0.0", false},      {"239.255.255.255", false}, {"240.0.0.0", false},
      {"255.255.255.255", false}, {"8.8.8.8", true},
      {"::", false},             {"::1", false},             {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", true},  {"0:ffff::1", false},       {"64:ff9b::a00:1", false},
      {"64:ff9c::1", true},    {"ff00::", false},          {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"fc00::", false},         {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false}, {"fe00::1", true},
      {"fe80::", false},         {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false}, {"fec0::", false},
      {"feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false}, {"2001:db8::", false},
      {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", false}, {"2001:db9::", true}, {"2606:4700::1111", true},
      {"1::", true},
  };
  // make_address throws on malformed text, so a mistyped row fails the test instead of being
  // counted as a non-public address.
  for (const auto& [text, is_public] : cases) {
    EXPECT_EQ(is_public_address(boost::asio::ip::make_address(text)), is_public) << text;
  }
}

TEST(ImageSignatures, DecideTheExtension) {
  // The four size bytes are built by count because a plain literal would end at its first null.
  // The result is 4 + 4 + 4 = 12 bytes.
  const std::string webp12 = std::string("RIFF") + std::string(4, '\0') + "WEBP";
  struct Case {
    std::string bytes;
    std::optional<std::string_view> ext;
  };
  // Signatures must be complete: seven of PNG's eight bytes are not enough, and GIF88a fails
  // although it shares its first four bytes with the real versions. A WebP needs at least one byte
  // after its 12-byte header, hence the pair with and without "X". SVG and BMP content gets no
  // extension, so it cannot be imported.
  const std::vector<Case> cases = {
      {testing::kPngBytes, "png"},
      {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
      {"\xff\xd8\xff", "jpg"},
      {"GIF87a", "gif"},
      {"GIF89a!", "gif"},
      {"GIF88a", std::nullopt},
      {webp12, std::nullopt},
      {webp12 + "X", "webp"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
      {"BM\x36\0\0\0\0\0\0\0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, ext] : cases) {
    EXPECT_EQ(extension_for_content_type(bytes), ext) << bytes;
  }
}

// A URL may break several rules, and the first one in the order decides the message: scheme,
// credentials, missing host, IP address, declared hosts. The ftp URL with a user name shows this,
// as it is refused for its scheme.
TEST(ImageUrls, RulesInOrder) {
  const std::vector<std::string> hosts = {"*.example.com"};
  struct Case {
    const char* url;
    std::expected<std::string, std::string> result;
  };
  // On success the result is the host in lowercase without its trailing dot, so "Img.EXAMPLE.com."
  // comes back as "img.example.com". A password without a user name still counts as credentials,
  // and a declared name in the query does not help an undeclared host.
  const std::vector<Case> cases = {
      {"https://a.example.com/p.png", "a.example.com"},
      {"HTTPS://Img.EXAMPLE.com./p", "img.example.com"},
      {"http://a.example.com/p.png", std::unexpected("only https:// images can be imported, not http")},
      {"ftp://user@a.example.com/", std::unexpected("only https:// images can be imported, not ftp")},
      {"https://user@a.example.com/", std::unexpected("image URLs may not carry credentials")},
      {"https://user:pw@a.example.com/", std::unexpected("image URLs may not carry credentials")},
      {"https://:pw@a.example.com/", std::unexpected("image URLs may not carry credentials")},
      {"https:/p.png", std::unexpected("image URL has no host")},
      {"https:///p.png", std::unexpected("image URL has no host")},
      {"https://93.184.216.34/p.png", std::unexpected("image URLs must name a host, not an IP address")},
      {"https://[2606:4700::1111]/p.png", std::unexpected("image URLs must name a host, not an IP address")},
      {"https://example.com/p.png", std::unexpected("example.com is not in this plugin's declared networkHosts")},
      {"https://evil.com/?a.example.com", std::unexpected("evil.com is not in this plugin's declared networkHosts")},
  };
  for (const auto& [url, result] : cases) {
    // check_image_url takes a URL that is already parsed, so text that does not parse is covered
    // by the full import test further down.
    auto parsed = boost::urls::parse_uri(url);
    ASSERT_TRUE(parsed) << url;
    EXPECT_EQ(check_image_url(*parsed, hosts), result) << url;
  }
}

TEST(PluginPermissions, NetworkThenMediaWriteThenHosts) {
  struct Case {
    const char* manifest;
    std::expected<std::vector<std::string>, std::string> result;
  };
  // Permissions count only as entries of an array; a single string containing both words grants
  // nothing. Entries that are not strings are skipped, so [1,2] leaves no hosts and is refused
  // like an empty list, while the mixed list keeps its two strings in order.
  const std::vector<Case> cases = {
      {R"({"permissions":["media.write"],"networkHosts":["a.com"]})",
       std::unexpected("plugin lacks permission network")},
      {R"({"permissions":["network"],"networkHosts":["a.com"]})",
       std::unexpected("plugin lacks permission media.write")},
      {R"({"permissions":"network media.write","networkHosts":["a.com"]})",
       std::unexpected("plugin lacks permission network")},
      {R"({"permissions":["network","media.write"],"networkHosts":[]})",
       std::unexpected("plugin declares no networkHosts")},
      {R"({"permissions":["network","media.write"],"networkHosts":[1,2]})",
       std::unexpected("plugin declares no networkHosts")},
      {R"({"permissions":["network","media.write"]})", std::unexpected("plugin declares no networkHosts")},
      {R"({"permissions":[7,"media.write","network"],"networkHosts":[1,"a.com",null,"*.b.org"]})",
       std::vector<std::string>{"a.com", "*.b.org"}},
  };
  for (const auto& [manifest, result] : cases) {
    auto parsed = json::parse(manifest);
    ASSERT_TRUE(parsed) << manifest;
    EXPECT_EQ(check_plugin_network_permission(*parsed), result) << manifest;
  }
}

using ImportStanding = testing::ImportWorkspace;

// Runs the whole import against plugins that each fall short at a different point, to show that
// the refusal comes before the host is looked up.
TEST_F(ImportStanding, RefusedBeforeAnyNetworkWork) {
  // A resolver that fails the test if the import ever got this far.
  ImportNetwork network = system_network();
  // ADD_FAILURE records the failure and carries on, which lets the lambda still return an error; a
  // fatal assertion cannot be used in a function that returns a value.
  network.resolve = [](const std::string& host) -> std::expected<std::vector<Address>, std::string> {
    ADD_FAILURE() << "looked up " << host;
    return std::unexpected(std::string("unexpected"));
  };
  // Folds both outcomes into one string, so a case that wrongly succeeds shows up as "ok" in the
  // comparison.
  auto import = [&](std::string_view plugin, std::string_view url = "https://a.example.com/x.png") {
    auto r = import_image_from_url(*handle, *state, plugin, url, network);
    return r ? "ok" : r.error();
  };
  const std::string full = R"({"permissions":["network","media.write"],"networkHosts":["*.example.com"]})";
  // Being active and being trusted are separate conditions. p.installed has both trust flags but
  // the wrong state, and p.untrusted is active with neither flag. p.verified has only the verified
  // flag, which is enough: it gets past the standing check and stops at its missing permission.
  add_plugin("p.installed", "installed", true, true, full);
  add_plugin("p.untrusted", "active", false, false, full);
  add_plugin("p.verified", "active", true, false, R"({"permissions":["network"]})");
  add_plugin("p.broken", "active", false, true, "{\"permissions\":");
  add_plugin("p.nohosts", "active", false, true, R"({"permissions":["network","media.write"],"networkHosts":[5]})");
  add_plugin("p.ok", "active", false, true, full);

  EXPECT_EQ(import(""), "invalid plugin id");
  EXPECT_EQ(import("Bad Id"), "invalid plugin id");
  EXPECT_EQ(import("p.none"), "plugin is not installed, trusted and active");
  EXPECT_EQ(import("p.installed"), "plugin is not installed, trusted and active");
  EXPECT_EQ(import("p.untrusted"), "plugin is not installed, trusted and active");
  EXPECT_EQ(import("p.verified"), "plugin lacks permission media.write");
  EXPECT_TRUE(import("p.broken").starts_with("invalid stored manifest: ")) << import("p.broken");
  EXPECT_EQ(import("p.nohosts"), "plugin declares no networkHosts");
  EXPECT_TRUE(import("p.ok", "not a url").starts_with("invalid image URL: ")) << import("p.ok", "not a url");
  // The surrounding blanks and newline are trimmed before parsing, so the answer is about the
  // scheme and not about an invalid URL.
  EXPECT_EQ(import("p.ok", "  http://a.example.com/x.png\n"), "only https:// images can be imported, not http");
  EXPECT_EQ(import("p.ok", "https://example.com/x.png"), "example.com is not in this plugin's declared networkHosts");
  EXPECT_TRUE(media_names().empty());
}

// The http URL is refused by a rule that needs no network, so the real network can be passed in.
// Getting that message shows the import went on past the poisoned lock.
TEST_F(ImportStanding, PoisonedLockIsTakenRegardless) {
  add_importer();
  poison_lock();
  auto r = import_image_from_url(*handle, *state, kPlugin, "http://a.example.com/", system_network());
  EXPECT_EQ(r, std::unexpected("only https:// images can be imported, not http"));
}

}  // namespace
}  // namespace corvane::files::media_import
