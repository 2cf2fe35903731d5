/*
 * Tests the tray text and quit commands by registering fake state on a handle and reading back
 * what the commands did to it. The tray tests install a recording view whose call list shows both
 * the order of changes and whether a rejected call changed anything. The quit tests cover both
 * paths: with an ExitControl the request goes to its callback, and without one the process itself
 * ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/command_harness.h"
#include "app/shell_commands.h"
#include "app/states.h"

namespace corvane {
namespace {

using testing::call;
using testing::make_handle;

// Records every change in the order the shell would see it.
class RecordingTray : public app::TrayView {
 public:
  void set_tooltip(const std::string& text) override { calls.push_back("tooltip=" + text); }
  void set_show_text(const std::string& text) override { calls.push_back("show=" + text); }
  void set_quit_text(const std::string& text) override { calls.push_back("quit=" + text); }
  std::vector<std::string> calls;
};

TEST(ShellCommandsTrayTexts, SetsShowQuitTooltipInOrderUnchanged) {
  auto handle = make_handle();
  auto tray = std::make_shared<RecordingTray>();
  // The test keeps its own shared pointer to the tray, so it can read the recorded calls after
  // handing the view to the handle.
  handle->manage(std::make_shared<app::TrayHandles>(app::TrayHandles{tray}));

  EXPECT_EQ(call(*handle, "set_tray_texts",
                 R"({"show":"Corvane anzeigen","quit":"Beenden","tooltip":"Корвейн"})"),
            "null");
  // Texts are neither trimmed nor checked: spaces and empty texts go through.
  EXPECT_EQ(call(*handle, "set_tray_texts", R"({"show":"  Show  ","quit":"","tooltip":""})"), "null");
  // The list holds both calls in turn, show, quit, tooltip each time, so an empty text must still
  // reach its setter.
  EXPECT_EQ(tray->calls, (std::vector<std::string>{"show=Corvane anzeigen", "quit=Beenden", "tooltip=Корвейн",
                                                   "show=  Show  ", "quit=", "tooltip="}));
}

TEST(ShellCommandsTrayTexts, RejectsBeforeTouchingTheTray) {
  auto handle = make_handle();
  auto tray = std::make_shared<RecordingTray>();
  handle->manage(std::make_shared<app::TrayHandles>(app::TrayHandles{tray}));

  struct Case {
    const char* payload;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"quit":"Q","tooltip":"T"})",
       "error: invalid args `show` for command `set_tray_texts`: command set_tray_texts missing required key show"},
      {R"({"show":"S","tooltip":"T"})",
       "error: invalid args `quit` for command `set_tray_texts`: command set_tray_texts missing required key quit"},
      {R"({"show":"S","quit":"Q"})",
       "error: invalid args `tooltip` for command `set_tray_texts`: command set_tray_texts missing required key "
       "tooltip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(*handle, "set_tray_texts", c.payload), c.answer) << c.payload;
  }
  // Only the start is compared here, which leaves the wording of the type error open.
  std::string wrong_type = call(*handle, "set_tray_texts", R"({"show":1,"quit":"Q","tooltip":"T"})");
  EXPECT_TRUE(wrong_type.starts_with("error: invalid args `show` for command `set_tray_texts`: ")) << wrong_type;
  // Stays empty after all four rejected calls. When only tooltip is missing, show and quit are
  // valid, so this holds only if every argument is decoded before the first setter runs.
  EXPECT_TRUE(tray->calls.empty());
}

TEST(ShellCommandsTrayTexts, WithoutTrayStateAnswersTheLookupError) {
  // No TrayHandles is registered, and the arguments are valid, so the lookup of the state is what
  // fails.
  auto handle = make_handle();
  EXPECT_EQ(call(*handle, "set_tray_texts", R"({"show":"S","quit":"Q","tooltip":"T"})"),
            "error: state for `trayHandles` of command `set_tray_texts` is not registered");
}

TEST(ShellCommandsQuitApp, RequestsExitZeroAndAnswersNull) {
  auto handle = make_handle();
  std::vector<int> requested;
  handle->manage(std::make_shared<app::ExitControl>(app::ExitControl{.request_exit = [&](int code) { requested.push_back(code); }}));

  // Extra keys are ignored: the command takes none.
  EXPECT_EQ(call(*handle, "quit_app", "{}"), "null");
  EXPECT_EQ(call(*handle, "quit_app", R"({"force":true})"), "null");
  // One entry per call, each with exit code 0; the force key changed nothing.
  EXPECT_EQ(requested, (std::vector<int>{0, 0}));
}

TEST(ShellCommandsQuitAppDeathTest, WithoutShellEndsTheProcessWithZero) {
  // The statement runs in a child process, because quit_app ends the process when no ExitControl
  // is managed. If it returned instead, the death test would fail. The empty pattern accepts
  // whatever is written to stderr.
  EXPECT_EXIT(
      {
        auto handle = make_handle();
        app::quit_app(*handle);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane
