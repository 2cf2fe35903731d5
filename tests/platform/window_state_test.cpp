/*
 * Checks that window geometry and flags survive the trip to JSON and back, how a starting state is
 * derived from a saved one, and what becomes of a URI the main frame or a new window asks for.
 * States travel as a map from window label to WindowState; the text pair is tested in memory, the
 * save and load pair on a real directory. The navigation table stands apart and needs only the
 * permission table.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/navigation.h"
#include "platform/window_state.h"

namespace corvane::platform {
namespace {

TEST(PlatformWindowState, WritesAndReadsEverySavedProperty) {
  WindowStates states;
  // The initialisers are positional: width, height, x, y, maximized, visible, decorated,
  // fullscreen. Reordering the struct's fields would silently swap flags here.
  states["main"] = WindowState{1200, 800, -30, 40, true, false, false, true};
  states["other"] = WindowState{960, 640, std::nullopt, std::nullopt, false, true, true, false};
  const std::string text = write_window_states(states);
  // The exact text fixes the key order, and shows that an unset position is left out, not written
  // as null.
  EXPECT_EQ(text,
            R"({"main":{"width":1200,"height":800,"x":-30,"y":40,"maximized":true,"visible":false,)"
            R"("decorated":false,"fullscreen":true},"other":{"width":960,"height":640,"maximized":false,)"
            R"("visible":true,"decorated":true,"fullscreen":false}})");
  EXPECT_EQ(parse_window_states(text), states);
}

TEST(PlatformWindowState, ToleratesDamagedFiles) {
  struct Case {
    const char* text;
    std::size_t entries;
  };
  // An entry needs a usable width and height: zero, a missing height or 1e3 drops it, although 1e3
  // equals 1000. Faults in the optional fields cost only those fields, so the last case still
  // counts one.
  const Case cases[] = {
      {"", 0},
      {"not json", 0},
      {"[1,2]", 0},
      {R"({"main":5})", 0},
      {R"({"main":{"width":0,"height":800}})", 0},
      {R"({"main":{"width":1000}})", 0},
      {R"({"main":{"width":1e3,"height":800}})", 0},
      {R"({"main":{"width":1000,"height":800,"x":5,"maximized":"yes"}})", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_window_states(c.text).size(), c.entries) << c.text;
  }
  // A lone coordinate is no position; a flag of the wrong type keeps its default.
  auto partial = parse_window_states(R"({"main":{"width":1000,"height":800,"x":5,"maximized":"yes"}})");
  EXPECT_EQ(partial["main"], (WindowState{1000, 800, std::nullopt, std::nullopt, false, true, true, false}));
}

TEST(PlatformWindowState, SavesAtomicallyIntoTheFolder) {
  const auto dir = std::filesystem::temp_directory_path() / "corvane-window-state-test";
  // Files left by an aborted run would break the empty load below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(load_window_states(dir).empty());

  WindowStates states;
  states["main"] = WindowState{1500, 950, 10, 20, false, true, true, false};
  ASSERT_TRUE(save_window_states(dir, states).has_value());
  EXPECT_EQ(load_window_states(dir), states);
  EXPECT_FALSE(std::filesystem::exists(dir / ".window-state.json.tmp"));

  // Saving does not create the folder; the system's error text comes back instead.
  auto missing = save_window_states(dir / "gone", states);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  std::filesystem::remove_all(dir);
}

TEST(PlatformWindowState, FirstStartAndMinimumSize) {
  EXPECT_EQ(initial_window_state(std::nullopt, 1440, 900, 960, 640), (WindowState{1440, 900, std::nullopt, std::nullopt, false, true, true, false}));
  WindowState tiny{300, 2000, 5, 6, true, true, true, false};
  // Each dimension is raised on its own: 300 becomes 960, while 2000 already exceeds 640 and
  // stays.
  WindowState raised = initial_window_state(tiny, 1440, 900, 960, 640);
  EXPECT_EQ(raised.width, 960);
  EXPECT_EQ(raised.height, 2000);
  EXPECT_EQ(raised.x, 5);
  EXPECT_TRUE(raised.maximized);
}

TEST(PlatformNavigation, TheMainFrameNeverLeavesTheApp) {
  struct Case {
    const char* uri;
    NavigationVerdict navigation;
    NavigationVerdict new_window;
  };
  using V = NavigationVerdict;
  // Schemes match by case, so HTTPS is refused, and the host must match whole, so "application"
  // does not pass as "app".
  const Case cases[] = {
      {"corvane://app/index.html", V::Allow, V::Refuse},
      {"corvane://app/", V::Allow, V::Refuse},
      {"corvane://application/", V::Refuse, V::Refuse},
      {"plugin:///home/u/plugins/p/1.0.0/main.js", V::Allow, V::Refuse},
      {"about:blank", V::Allow, V::Refuse},
      {"https://example.com/", V::OpenExternally, V::OpenExternally},
      {"http://localhost:8080/x", V::OpenExternally, V::OpenExternally},
      {"mailto:me@example.com", V::OpenExternally, V::OpenExternally},
      {"tel:+123", V::OpenExternally, V::OpenExternally},
      {"file:///etc/passwd", V::Refuse, V::Refuse},
      {"ftp://example.com/", V::Refuse, V::Refuse},
      {"HTTPS://example.com/", V::Refuse, V::Refuse},
      {"javascript:alert(1)", V::Refuse, V::Refuse},
  };
  const auto& acl = config::permission_table();
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(acl, c.uri), c.navigation) << c.uri;
    EXPECT_EQ(decide_new_window(acl, c.uri), c.new_window) << c.uri;
  }
}

}  // namespace
}  // namespace corvane::platform
