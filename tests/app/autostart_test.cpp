/*
 * Drives the start-at-login and notification commands by name with JSON arguments and compares the
 * JSON or error text they answer. Start at login is kept as a desktop entry file in a temporary
 * config folder: enabling writes it, disabling removes it, and the query goes by what the file
 * says at that moment. Services are registered on the handle before a command is sent.
 * Notifications go to a recording notifier that can answer at once, fail, or hold its answer until
 * the test releases it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/autostart.h"
#include "app/command_harness.h"
#include "app/notifier.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Gives each test a root folder named after the process and the test, so that parallel runs do not
// share files. SetUp only clears that folder; the config folder and the entry are mere paths until
// a command or a test creates them.
class AutostartCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("corvane-autostart-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    config_ = root_ / "config";
    entry_ = config_ / "autostart" / "com.corvane.app.desktop";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Passing no config home stands for an environment without one; the program path ends up in the
  // entry's Exec line.
  std::unique_ptr<app::AppHandle> handle_with(std::optional<fs::path> config_home,
                                              fs::path exe = "/opt/corvane/bin/corvane") {
    auto handle = testing::make_handle();
    handle->manage(std::make_shared<app::StartAtLogin>(std::move(config_home), std::move(exe)));
    return handle;
  }

  fs::path root_;
  fs::path config_;
  fs::path entry_;
};

TEST_F(AutostartCommands, OnOffAndQueryThroughTheEntryFile) {
  auto handle = handle_with(config_);
  EXPECT_EQ(testing::call(*handle, "is_autostart_enabled", "{}"), "false");
  // Enabling twice succeeds both times, creates the folders and leaves one entry.
  EXPECT_EQ(testing::call(*handle, "set_autostart", R"({"enabled":true})"), "null");
  EXPECT_EQ(testing::call(*handle, "set_autostart", R"({"enabled":true})"), "null");
  EXPECT_EQ(testing::call(*handle, "is_autostart_enabled", "{}"), "true");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(entry_.parent_path())) ++files;
  EXPECT_EQ(files, 1);
  EXPECT_EQ(read_file(entry_),
            "[Desktop Entry]\nType=Application\nName=Corvane\nExec=/opt/corvane/bin/corvane\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");

  // Disabling deletes the file rather than marking it as hidden.
  EXPECT_EQ(testing::call(*handle, "set_autostart", R"({"enabled":false})"), "null");
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_EQ(testing::call(*handle, "is_autostart_enabled", "{}"), "false");
  // Removing an entry that is not there is no failure.
  EXPECT_EQ(testing::call(*handle, "set_autostart", R"({"enabled":false})"), "null");
}

TEST_F(AutostartCommands, QueryReadsTheFileEveryTimeAndHonoursSwitchedOffEntries) {
  auto handle = handle_with(config_);
  // Enabling creates the autostart folder, which the writes below need, as opening a file stream
  // makes no folders.
  ASSERT_EQ(testing::call(*handle, "set_autostart", R"({"enabled":true})"), "null");
  struct Case {
    const char* text;
    const char* expected;
  };
  // The entry counts as off with Hidden=true or with X-GNOME-Autostart-enabled=false, even with
  // spaces around the equals sign. Hidden=false leaves it on.
  const Case cases[] = {
      {"[Desktop Entry]\nExec=/x\n", "true"},
      {"[Desktop Entry]\nExec=/x\nHidden=true\n", "false"},
      {"[Desktop Entry]\nExec=/x\nX-GNOME-Autostart-enabled = false\n", "false"},
      {"[Desktop Entry]\nExec=/x\nHidden=false\n", "true"},
      // Keys of another group do not switch the entry off.
      {"[Desktop Entry]\nExec=/x\n[Desktop Action a]\nHidden=true\n", "true"},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the query reads the file.
    std::ofstream(entry_, std::ios::trunc) << c.text;
    EXPECT_EQ(testing::call(*handle, "is_autostart_enabled", "{}"), c.expected) << c.text;
  }
  // Enabling replaces a switched-off entry with a working one.
  std::ofstream(entry_, std::ios::trunc) << "[Desktop Entry]\nHidden=true\n";
  EXPECT_EQ(testing::call(*handle, "set_autostart", R"({"enabled":true})"), "null");
  EXPECT_EQ(testing::call(*handle, "is_autostart_enabled", "{}"), "true");
}

TEST_F(AutostartCommands, ServiceFailuresAndBadArgumentsAnswerTexts) {
  // The autostart folder's place is taken by a file: writing fails with the
  // system's message, and the entry stays absent.
  fs::create_directories(config_);
  std::ofstream(config_ / "autostart") << "not a folder";
  auto blocked = handle_with(config_);
  EXPECT_EQ(testing::call(*blocked, "set_autostart", R"({"enabled":true})"),
            "error: failed to create " + (config_ / "autostart").string() + ": Not a directory (os error 20)");
  EXPECT_EQ(testing::call(*blocked, "is_autostart_enabled", "{}"), "false");

  // With no config home the query answers an error too, not false: an unknown place is kept apart
  // from an absent entry.
  auto nowhere = handle_with(std::nullopt);
  const std::string unknown = "error: unknown config dir: neither XDG_CONFIG_HOME nor HOME is set";
  EXPECT_EQ(testing::call(*nowhere, "set_autostart", R"({"enabled":true})"), unknown);
  EXPECT_EQ(testing::call(*nowhere, "is_autostart_enabled", "{}"), unknown);

  auto handle = handle_with(config_);
  EXPECT_EQ(testing::call(*handle, "set_autostart", R"({"enabled":"yes"})"),
            "error: invalid args `enabled` for command `set_autostart`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(testing::call(*handle, "set_autostart", "{}"),
            "error: invalid args `enabled` for command `set_autostart`: command set_autostart missing "
            "required key enabled");
  // No StartAtLogin is registered on this handle, and the answer names the missing state instead
  // of false.
  auto bare = testing::make_handle();
  EXPECT_EQ(testing::call(*bare, "is_autostart_enabled", "{}"),
            "error: state for `app` of command `is_autostart_enabled` is not registered");
}

// A percent sign is doubled without causing quotes. In the fourth case $x\y is first escaped to
// \$x\\y, and doubling each backslash then gives \\$x\\\\y. In the last case the quote mark
// becomes \" and then \\".
TEST(AutostartEntry, ExecLineQuotesAndEscapesThePath) {
  struct Case {
    const char* exe;
    const char* exec_line;
  };
  const Case cases[] = {
      {"/usr/bin/corvane", "Exec=/usr/bin/corvane\n"},
      {"/home/a b/corvane", "Exec=\"/home/a b/corvane\"\n"},
      {"/opt/100%/corvane", "Exec=/opt/100%%/corvane\n"},
      // Quoting escapes $ and \; the entry's string rules then double the backslashes.
      {"/opt/$x\\y/corvane", "Exec=\"/opt/\\\\$x\\\\\\\\y/corvane\"\n"},
      {"/opt/q\"t", "Exec=\"/opt/q\\\\\"t\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(app::autostart_entry_text(c.exe).find(c.exec_line), std::string::npos)
        << c.exe << "\n" << app::autostart_entry_text(c.exe);
  }
}

TEST(AutostartEntry, LocationFollowsTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> entry;
  };
  // An absolute XDG_CONFIG_HOME wins; a relative one is passed over and .config below HOME is
  // used. With neither variable set there is no path.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/autostart/com.corvane.app.desktop"},
      {"relative/cfg", "/home/u", "/home/u/.config/autostart/com.corvane.app.desktop"},
      {nullptr, "/home/u", "/home/u/.config/autostart/com.corvane.app.desktop"},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto service = app::StartAtLogin::from_environment([&](const char* name) -> const char* {
      if (std::string_view(name) == "XDG_CONFIG_HOME") return c.xdg;
      if (std::string_view(name) == "HOME") return c.home;
      return nullptr;
    });
    auto path = service.entry_path();
    // An error is folded into nullopt, so its text is not checked here.
    EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.entry);
  }
}

// Records what it is asked to show; answers at once unless `hold` is set, in
// which case the answer waits in `held` until the test releases it.
class RecordingNotifier : public app::Notifier {
 public:
  // hold is tested first, so a held request is neither recorded in shown nor failed by failure;
  // its callback moves into held and waits for the test to call it. Otherwise done is called once
  // before show returns, with the error if failure is set, and only a success is recorded.
  void show(const app::Notification& n, app::NotifyDone done) override {
    if (hold) {
      held.push_back(std::move(done));
      return;
    }
    if (failure) return done(std::unexpected(app::NotifyError{*failure}));
    shown.push_back(n);
    done({});
  }
  std::vector<app::Notification> shown;
  std::optional<std::string> failure;
  bool hold = false;
  std::vector<app::NotifyDone> held;
};

TEST(NotificationCommand, PassesTitleAndOptionalBodyAndAnswersServiceErrors) {
  auto handle = testing::make_handle();
  auto notifier = std::make_shared<RecordingNotifier>();
  // Registered under the interface type, not the recording class. The test keeps its own pointer
  // to the same object to read what was shown.
  handle->manage<app::Notifier>(notifier);
  EXPECT_EQ(testing::call(*handle, "show_notification", R"({"title":"Saved","body":"All done"})"), "null");
  EXPECT_EQ(testing::call(*handle, "show_notification", R"({"title":"Only title"})"), "null");
  EXPECT_EQ(testing::call(*handle, "show_notification", R"({"title":"Null body","body":null})"), "null");
  EXPECT_EQ(testing::call(*handle, "show_notification", R"({"title":""})"), "null");
  // All four calls reached the notifier: a null body counts as a missing one, and an empty title
  // is allowed.
  ASSERT_EQ(notifier->shown.size(), 4u);
  EXPECT_EQ(notifier->shown[0].title, "Saved");
  EXPECT_EQ(notifier->shown[0].body, std::optional<std::string>("All done"));
  EXPECT_EQ(notifier->shown[1].body, std::nullopt);
  EXPECT_EQ(notifier->shown[2].body, std::nullopt);
  EXPECT_EQ(notifier->shown[3].title, "");

  EXPECT_EQ(testing::call(*handle, "show_notification", R"({"body":"x"})"),
            "error: invalid args `title` for command `show_notification`: command show_notification missing "
            "required key title");
  EXPECT_EQ(testing::call(*handle, "show_notification", R"({"title":"t","body":5})"),
            "error: invalid args `body` for command `show_notification`: invalid type: integer `5`, expected a "
            "string");
  // failure stays set from here on. The count of four below shows that neither the refused
  // arguments nor the failed call was recorded.
  notifier->failure = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon";
  EXPECT_EQ(testing::call(*handle, "show_notification", R"({"title":"t"})"),
            "error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon");
  EXPECT_EQ(notifier->shown.size(), 4u);
}

TEST(NotificationCommand, ReturnsBeforeTheServiceAnswersAndAnswersWhenItDoes) {
  auto handle = testing::make_handle();
  auto notifier = std::make_shared<RecordingNotifier>();
  notifier->hold = true;
  handle->manage<app::Notifier>(notifier);
  auto pending = testing::send(*handle, "show_notification", R"({"title":"slow"})");
  auto failing = testing::send(*handle, "show_notification", R"({"title":"slower"})");
  ASSERT_TRUE(pending.dispatched);
  ASSERT_EQ(notifier->held.size(), 2u);
  // The command was dispatched but its box stays empty until the held callback runs.
  EXPECT_EQ(pending.box->text(), std::nullopt);
  // Other commands are answered meanwhile.
  EXPECT_EQ(testing::call(*handle, "is_autostart_enabled", "{}").rfind("error: Command", 0), std::string::npos);
  // The second request is answered before the first, which shows that each callback reaches its
  // own box whatever the order.
  notifier->held[1](std::unexpected(app::NotifyError{"Timeout was reached"}));
  notifier->held[0]({});
  EXPECT_EQ(pending.box->text(), "null");
  EXPECT_EQ(failing.box->text(), "error: Timeout was reached");
  EXPECT_EQ(pending.box->count(), 1);
}

}  // namespace
}  // namespace corvane
