/*
 * Checks the permission rules that decide which shell commands a window may call and which URLs
 * may be opened. The built table is counted first, then requests are run against it by window
 * label, command and page origin. The opener tests cover the allowed schemes and the precedence of
 * deny entries, and the last test pins down the wildcard matching by itself.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/config.h"

namespace corvane::config {
namespace {

TEST(ConfigAcl, GrantsNinetyEightShellCommandsToMain) {
  const PermissionTable& table = permission_table();
  EXPECT_EQ(table.allowed.size(), 98u);
  std::map<std::string, int> per_group;
  for (const auto& [name, grants] : table.allowed) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // Cuts out the group between the 7-character prefix and the bar: plugin:window|title has its
    // bar at offset 13, which leaves the 6 characters of window.
    per_group[name.substr(7, name.find('|') - 7)]++;
    // This must be fatal, since the next lines read grants[0].
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_TRUE(grants[0].local);
    EXPECT_EQ(grants[0].window_pattern, "main");
  }
  const std::map<std::string, int> expected = {{"app", 8},   {"event", 4},     {"image", 5},  {"menu", 22},
                                               {"path", 8},  {"resources", 1}, {"tray", 12},  {"webview", 5},
                                               {"window", 28}, {"dialog", 3},  {"opener", 2}};
  // Comparing whole maps also catches a group that is missing or unexpected. The expected counts
  // add up to the 98 above.
  EXPECT_EQ(per_group, expected);
}

// One request and its verdict; app_page says whether the call comes from one of the app's own
// pages.
struct AclCase {
  std::string_view label;
  std::string_view command;
  bool app_page;
  bool allowed;
};

// Known commands without a grant and wholly unknown ones are refused alike. The plugin: prefix is
// what brings the window label into play: list_objects passes from any window, but still needs an
// app page.
TEST(ConfigAcl, RequestCheck) {
  const AclCase cases[] = {
      {"main", "plugin:window|title", true, true},
      {"main", "plugin:webview|set_webview_zoom", true, true},
      {"main", "plugin:event|listen", true, true},
      {"main", "plugin:event|unlisten", true, true},
      {"main", "plugin:opener|open_url", true, true},
      {"main", "plugin:dialog|message", true, true},
      {"main", "plugin:window|set_title", true, false},
      {"main", "plugin:window|close", true, false},
      {"main", "plugin:webview|create_webview", true, false},
      {"main", "plugin:app|app_show", true, false},
      {"main", "plugin:opener|open_path", true, false},
      {"main", "plugin:notification|notify", true, false},
      {"main", "plugin:updater|check", true, false},
      {"main", "plugin:autostart|enable", true, false},
      {"main", "plugin:window-state|save_window_state", true, false},
      {"main", "plugin:nobody|knows", true, false},
      // Names are exact: no case folding, no partial matches.
      {"main", "plugin:Window|title", true, false},
      {"main", "plugin:window|title ", true, false},
      // Program commands pass untouched from the app's pages, from any window.
      {"main", "list_objects", true, true},
      {"other", "list_objects", true, true},
      {"main", "nope_nope_x", true, true},
      // Other windows get no shell command; other pages get nothing at all.
      {"other", "plugin:window|title", true, false},
      {"Main", "plugin:window|title", true, false},
      {"main", "plugin:window|title", false, false},
      {"main", "list_objects", false, false},
  };
  for (const AclCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::string(c.command));
    EXPECT_EQ(acl_allows(c.label, c.command, c.app_page), c.allowed);
  }
  EXPECT_EQ(acl_refusal_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

TEST(ConfigAcl, OpenerScope) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com/a/b?q=1#f", true},
      {"http://localhost:8080/x", true},
      {"mailto:someone@example.com", true},
      {"tel:+123", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {"HTTP://example.com/", false},
      {"Https://example.com/", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(std::string(url));
    auto r = opener_allows(url);
    EXPECT_EQ(r.has_value(), allowed);
    if (!allowed) {
      EXPECT_EQ(r.error(), "Not allowed to open url " + std::string(url));
    }
  }
  // The same kind of URL passes on its own, but naming a program to open it with is refused, and
  // the error then names the program too.
  auto with = opener_allows("https://example.com", "firefox");
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error(), "Not allowed to open url https://example.com with firefox");
}

TEST(ConfigAcl, DenyEntriesWinOverAllowEntries) {
  // Works on a table of its own, so the added deny entry does not reach the one that the other
  // tests use.
  PermissionTable table = build_permission_table();
  table.opener_deny.push_back("https://blocked.example/*");
  EXPECT_FALSE(opener_allows(table, "https://blocked.example/x"));
  EXPECT_TRUE(opener_allows(table, "https://fine.example/x"));
}

// A star stands for any run of characters, including none and including slashes, and the pattern
// must cover the whole text. So a*c rejects abbbcd for its trailing d, and a*b*c rejects aXcYb
// because no c follows the b.
TEST(ConfigAcl, WildcardMatch) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"*", "", true},          {"*", "a/b", true},         {"a*", "a", true},
      {"a*c", "abbbc", true},   {"a*c", "abbbcd", false},   {"*c*", "xxcyy", true},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXcYb", false}, {"main", "main", true},
      {"main", "mains", false}, {"", "", true},             {"", "x", false},
  };
  for (const auto& [pattern, text, match] : cases) {
    EXPECT_EQ(wildcard_match(pattern, text), match) << pattern << " / " << text;
  }
}

}  // namespace
}  // namespace corvane::config
