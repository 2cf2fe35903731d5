// The Secret Service store against a real gnome-keyring. Each case runs this
// test program again in a child, inside a bus and keyring of its own, and the
// child runs the matching Live case (skipped when not started that way).
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "ai/api_keys.h"
#include "app/command_harness.h"
#include "platform/keyring_child.h"
#include "platform/secret_service_store.h"

namespace corvane::platform {
namespace {

using testing::kKeyringWithoutLogin;
using testing::kNoBus;
using testing::kUnlockedKeyring;
using testing::live;
using testing::run_child;

TEST(SecretServiceStore, RealKeyring) {
  // Each row names a Live case, the script that prepares its bus and keyring, and a scenario. The
  // scenario must equal the string that case passes to `live`, or the child skips it.
  for (const auto& [test, setup, scenario] : {std::tuple{"WriteReplaceReadDelete", kUnlockedKeyring, "unlocked"},
                                              std::tuple{"NoLoginCollection", kKeyringWithoutLogin, "no-login"},
                                              std::tuple{"NoBus", kNoBus, "no-bus"}}) {
    const auto [status, output] = run_child(fmt::format("SecretServiceLive.{}", test), setup, scenario);
    EXPECT_EQ(status, 0) << test << "\n" << output;
    // A skipped case also exits with 0, so the status alone proves little. This line of gtest's
    // summary shows that the one case really ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << test << "\n" << output;
  }
}

// Turns a callback call into a blocking one. The callback refers to the local promise, which stays
// alive because `get` blocks until a result is set. The call must answer exactly once: with no
// answer this waits forever, and a second `set_value` throws. `T` cannot be deduced from a lambda,
// so callers spell it out.
template <class T>
app::SecretResult<T> wait(std::function<void(std::function<void(app::SecretResult<T>)>)> call) {
  std::promise<app::SecretResult<T>> p;
  call([&p](app::SecretResult<T> r) { p.set_value(std::move(r)); });
  return p.get_future().get();
}

std::string command(app::AppHandle& handle, const std::string& name, const std::string& payload) {
  return corvane::testing::call(handle, name, payload);
}

TEST(SecretServiceLive, WriteReplaceReadDelete) {
  if (!live("unlocked")) {
    GTEST_SKIP() << "runs in a child with its own keyring";
  }
  SecretServiceStore store;
  const app::SecretEntry entry{"com.corvane.test", "claude"};
  // Shares its first string with `entry` and differs in the second, to show that replacing and
  // removing one leaves the other alone.
  const app::SecretEntry other{"com.corvane.test", "codex"};
  ASSERT_TRUE(wait<void>([&](auto done) { store.write(entry, "first", done); }));
  ASSERT_TRUE(wait<void>([&](auto done) { store.write(entry, "second", done); }));
  ASSERT_TRUE(wait<void>([&](auto done) { store.write(other, "other", done); }));
  EXPECT_EQ(wait<std::string>([&](auto done) { store.read(entry, done); }).value_or("?"), "second");
  ASSERT_TRUE(wait<void>([&](auto done) { store.remove(entry, done); }));
  const auto gone = wait<std::string>([&](auto done) { store.read(entry, done); });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, app::SecretError::Kind::NoEntry);
  // Removing what is already gone is an error at the store's level, `NoEntry`, and not a silent
  // success.
  const auto again = wait<void>([&](auto done) { store.remove(entry, done); });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, app::SecretError::Kind::NoEntry);
  EXPECT_EQ(wait<std::string>([&](auto done) { store.read(other, done); }).value_or("?"), "other");

  auto handle = corvane::testing::make_handle();
  // A second store object on the same keyring. Reading the key back through `store` below
  // therefore proves it went to the keyring and not into this object's memory.
  handle->manage<app::SecretStore>(std::make_shared<SecretServiceStore>());
  EXPECT_EQ(command(*handle, "ai_set_api_key", R"({"provider":"claude","apiKey":"  sk-test-0123456789abcdef "})"),
            "\"API key saved in the system keyring\"");
  // The blanks around the key in the request were trimmed before it was stored.
  EXPECT_EQ(wait<std::string>([&](auto done) { store.read(ai::ai_api_key_entry("claude"), done); }).value_or("?"),
            "sk-test-0123456789abcdef");
  EXPECT_EQ(command(*handle, "ai_clear_api_key", R"({"provider":"claude"})"), "\"API key removed\"");
  // Clearing twice gives the same answer: the command treats the store's `NoEntry` as done.
  EXPECT_EQ(command(*handle, "ai_clear_api_key", R"({"provider":"claude"})"), "\"API key removed\"");
}

TEST(SecretServiceLive, NoLoginCollection) {
  if (!live("no-login")) {
    GTEST_SKIP() << "runs in a child with its own keyring";
  }
  auto handle = corvane::testing::make_handle();
  handle->manage<app::SecretStore>(std::make_shared<SecretServiceStore>());
  const std::string answer =
      command(*handle, "ai_set_api_key", R"({"provider":"codex","apiKey":"sk-test-0123456789abcdef"})");
  // Only the start is compared, so the rest of the service's message may vary.
  EXPECT_TRUE(answer.starts_with("error: Could not save API key securely: Object does not exist at path"))
      << answer;
}

// The setup script drops the bus address and `run_child` removes `DISPLAY`, so D-Bus can neither
// find a session bus nor launch one. The command reports the store as unavailable, unlike the
// failed save above.
TEST(SecretServiceLive, NoBus) {
  if (!live("no-bus")) {
    GTEST_SKIP() << "runs in a child without a bus";
  }
  auto handle = corvane::testing::make_handle();
  handle->manage<app::SecretStore>(std::make_shared<SecretServiceStore>());
  EXPECT_EQ(command(*handle, "ai_set_api_key", R"({"provider":"codex","apiKey":"sk-test-0123456789abcdef"})"),
            "error: secure AI key store unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY");
}

}  // namespace
}  // namespace corvane::platform
