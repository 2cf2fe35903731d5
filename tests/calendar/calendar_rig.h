// A rig for the calendar connection: the browser sign-in rig (in-memory
// secret store, table of outside addresses, recording opener and window, fake
// browser) plus a migrated workspace behind AppState, scripted dialogs,
// millisecond waits, both clients configured, and one fake token server on
// TLS that serves Google's token URL and the Microsoft authority.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/command_harness.h"
#include "app/dialogs.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "calendar/calendar_commands.h"
#include "db/database.h"
#include "sync/sign_in_rig.h"

namespace corvane::calendar::testing {

using namespace std::chrono_literals;

inline const app::SecretEntry kGoogleEntry{"com.corvane.calendar.oauth", "google"};
inline const app::SecretEntry kOutlookEntry{"com.corvane.calendar.oauth", "outlook"};
inline const app::SecretEntry kClientSecretEntry{"com.corvane.calendar.client", "google_client_secret"};
inline constexpr const char* kGoogleClient = "google-client.apps.example";
inline constexpr const char* kOutlookClient = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
inline constexpr const char* kGoogleSecret = "calendar secret";
inline constexpr std::string_view kMicrosoftTokenPath = "/common/oauth2/v2.0/token";

class CalendarRig {
 public:
  CalendarRig() {
    auto conn = db::open_database(":memory:");
    EXPECT_TRUE(conn.has_value());
    state_ = std::make_shared<app::AppState>(std::move(*conn));
    app().manage(state_);
    app().manage<app::Dialogs>(dialogs_);
    app().manage(timeouts_);
    sign_in_.addresses().set(config::Outside::GoogleClientId, kGoogleClient);
    sign_in_.addresses().set(config::Outside::MicrosoftClientId, kOutlookClient);
    sign_in_.addresses().set(config::Outside::MicrosoftAuthority, fmt::format("https://localhost:{}", server_.port()));
    secrets().write(kClientSecretEntry, kGoogleSecret, [](app::SecretResult<void>) {});
  }

  app::AppHandle& app() { return sign_in_.app(); }
  app::AppState& state() { return *state_; }
  sync::testing::SignInRig& sign_in() { return sign_in_; }
  app::MemorySecretStore& secrets() { return sign_in_.secrets(); }
  app::ScriptedDialogs& dialogs() { return *dialogs_; }
  sync::testing::FakeGoogle& server() { return server_; }
  CalendarTimeouts& timeouts() { return *timeouts_; }

  std::string call(const std::string& command, const std::string& payload) {
    return corvane::testing::call(app(), command, payload);
  }
  std::string call(const std::string& command, Provider provider) {
    return call(command, fmt::format(R"({{"provider":"{}"}})", provider_text(provider)));
  }

  // Sets the sharing row to `value`, or removes it.
  void sharing_row(const std::optional<std::string>& value) {
    corvane::testing::state_exec(state(), "DELETE FROM sync_state WHERE key = 'calendar_sharing_allowed'");
    if (value) {
      corvane::testing::state_exec(
          state(), fmt::format("INSERT INTO sync_state (key, value) VALUES ('calendar_sharing_allowed', {})",
                               json::quote(*value)));
    }
  }
  std::string sharing_value() {
    return corvane::testing::state_scalar(
        state(), "SELECT coalesce((SELECT value FROM sync_state WHERE key = 'calendar_sharing_allowed'), 'NULL')");
  }

  void put_token(Provider provider, const StoredToken& token) {
    secrets().write(provider == Provider::Google ? kGoogleEntry : kOutlookEntry, token.to_json_text(),
                    [](app::SecretResult<void>) {});
  }
  std::optional<std::string> stored(Provider provider) {
    return secrets().peek(provider == Provider::Google ? kGoogleEntry : kOutlookEntry);
  }

 private:
  sync::testing::SignInRig sign_in_;
  std::shared_ptr<app::AppState> state_;
  std::shared_ptr<app::ScriptedDialogs> dialogs_ = std::make_shared<app::ScriptedDialogs>();
  std::shared_ptr<CalendarTimeouts> timeouts_ = std::make_shared<CalendarTimeouts>(CalendarTimeouts{2s, 2s, 2s, 2s});
  // Its constructor points the rig's Google token URL and pins at it.
  sync::testing::FakeGoogle server_{sign_in_};
};

}  // namespace corvane::calendar::testing
