/*
 * Checks the choices made while the program starts: interface language, painting mode, the context
 * thread and the files to open. Environment variables come from a map and files from a temporary
 * directory of each case, so the results do not depend on the machine's settings.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <pthread.h>
#include <thread>
#include <vector>

#include "platform/startup.h"

namespace corvane::platform {
namespace {

// An environment of its own, so tests never touch the process's.
struct FakeEnvironment {
  std::map<std::string, std::string> vars;
  // Both functions capture `this`, so the view must not outlive this object. An unset name gives a
  // null pointer while a variable set to "" gives an empty string, a difference the language case
  // relies on. The pointer goes into the map and holds until that variable changes.
  Environment view() {
    return Environment{
        [this](const char* name) -> const char* {
          auto it = vars.find(name);
          return it == vars.end() ? nullptr : it->second.c_str();
        },
        [this](const char* name, const std::string& value) { vars[name] = value; },
    };
  }
};

class PlatformStartup : public ::testing::Test {
 protected:
  // The directory is named after the running case, so cases do not share one, and it is emptied
  // first in case an earlier run stopped before `TearDown`.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("corvane-startup-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // code under test reads it.
  void write_language(const std::string& text) { std::ofstream(dir_ / "ui-language", std::ios::binary) << text; }

  std::filesystem::path dir_;
};

constexpr const char* kVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

TEST_F(PlatformStartup, LanguageSetsTheBrowserArgumentsOnlyWithATag) {
  FakeEnvironment env;
  write_language(" fr-CA\n");
  EXPECT_EQ(apply_interface_language(dir_, env.view()), "fr-CA");
  EXPECT_EQ(env.vars[kVar], "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --accept-lang=fr-CA");

  FakeEnvironment inherited;
  // Set but empty counts as inherited: the default feature list is not put in, and the language is
  // appended after a space, hence the leading blank expected below. `en` is also widened to
  // `en-US`.
  inherited.vars[kVar] = "";
  write_language("en");
  EXPECT_EQ(apply_interface_language(dir_, inherited.view()), "en-US");
  EXPECT_EQ(inherited.vars[kVar], " --accept-lang=en-US");

  FakeEnvironment untouched;
  // An underscore does not make a language tag, so nothing is returned and no variable is written.
  write_language("en_GB");
  EXPECT_EQ(apply_interface_language(dir_, untouched.view()), std::nullopt);
  EXPECT_TRUE(untouched.vars.empty());
  EXPECT_EQ(apply_interface_language(std::nullopt, untouched.view()), std::nullopt);
  EXPECT_EQ(apply_interface_language(dir_ / "missing", untouched.view()), std::nullopt);
  EXPECT_TRUE(untouched.vars.empty());
}

// `dir_` stands for /dev/dri: a render node is a file named renderD<n>.
TEST_F(PlatformStartup, PaintsWithoutCompositingOnlyWhenGlIsSoftware) {
  struct Case {
    const char* what;
    std::vector<std::string> nodes;
    std::map<std::string, std::string> vars;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no device at all", {}, {}, true},
      {"a card but no render node", {"card0"}, {}, true},
      {"a render node", {"card0", "renderD128"}, {}, false},
      {"Mesa told to render in software", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},
      {"Mesa's flag set to no", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "False"}}, false},
      {"the user disabled compositing", {}, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, false},
      {"the user forced compositing", {}, {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dri = dir_ / "dri";
    std::filesystem::remove_all(dri);
    // With no nodes the directory itself stays missing, so those rows also cover a path that does
    // not exist.
    if (!c.nodes.empty()) {
      std::filesystem::create_directories(dri);
    }
    for (const auto& node : c.nodes) {
      std::ofstream(dri / node) << "";
    }
    FakeEnvironment env;
    env.vars = c.vars;
    EXPECT_EQ(paint_without_compositing(env.view(), dri), c.expected);
  }
}

TEST_F(PlatformStartup, ContextThreadHasAnEightMegabyteStackAndIsJoined) {
  std::size_t stack = 0;
  std::thread::id ran_on;
  auto done = run_on_context_thread([&] {
    pthread_attr_t attr;
    // A failed assertion here leaves only the lambda; `stack` then stays 0 and the size check
    // below fails as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    ran_on = std::this_thread::get_id();
  });
  ASSERT_TRUE(done.has_value());
  // These plain locals are read without a lock, which is sound only because the thread has been
  // joined by the time the call returns.
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace corvane::platform

namespace corvane::platform {
namespace {

TEST(PlatformOpenWith, CollectsMarkdownArgumentsInOrder) {
  const std::vector<std::string> args = {"a.md", "-x", "b.markdown", "c.txt", "--automation",
                                         "bad\xff.md", "/abs/D.MD"};
  // Relative names are joined to the working directory and absolute ones kept. The extension
  // matches in either case, as `D.MD` shows; options, `c.txt` and the name with the invalid UTF-8
  // byte are dropped.
  EXPECT_EQ(collect_open_with(args, std::filesystem::path("/work/dir")),
            (std::vector<std::string>{"/work/dir/a.md", "/work/dir/b.markdown", "/abs/D.MD"}));
  // Without a working directory the result is empty, even though `/abs/D.MD` would not need one.
  EXPECT_TRUE(collect_open_with(args, std::nullopt).empty());
}

}  // namespace
}  // namespace corvane::platform
