// The calendar-sharing switch with scripted dialogs, and the connection
// status and disconnect, which the switch does not gate.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "calendar/calendar_rig.h"

namespace corvane::calendar {
namespace {

using testing::CalendarRig;

// Exact JSON of the one dialog the switch may show. The test puts it in brackets and compares it
// with the written list of shown dialogs, so key order and each character count.
constexpr std::string_view kDialog =
    R"({"kind":"message","title":"Let plugins read your calendars?","message":"The Calendar tab will be able to )"
    R"(open a Google or Microsoft sign-in in your browser and read the events on the calendars you choose. Turn )"
    R"(this on only if you want to see an external calendar next to your project.","confirmLabel":"Allow",)"
    R"("cancelLabel":"Cancel","icon":"information"})";

// Gives back the reply as text: "true" or "false" for the new setting, or an "error: ..." line
// when the command fails.
std::string set(CalendarRig& rig, bool allowed) {
  return rig.call("set_calendar_sharing", allowed ? R"({"allowed":true})" : R"({"allowed":false})");
}

// Each case goes from a stored row through one call of the switch to the row left behind.
// Cancelling leaves the row as it was, even a value that does not count as on, such as "1".
TEST(CalendarSharing, OnlyExactlyTrueIsOnAndTurningOnAsks) {
  const struct {
    std::optional<std::string> row;
    bool allowed;
    std::optional<std::string> answer;  // queued dialog answer; none: no dialog expected
    std::string result;
    // Text from sharing_value, where "NULL" stands for no row: cancelling on a fresh rig must not
    // write "false".
    std::string row_after;
  } cases[] = {
      {std::nullopt, true, "Cancel", "false", "NULL"},
      {std::nullopt, true, "Allow", "true", "true"},
      {"True", true, "Allow", "true", "true"},
      {"1", true, "Cancel", "false", "1"},
      {"true", true, std::nullopt, "true", "true"},
      {std::nullopt, false, std::nullopt, "false", "false"},
      {"true", false, std::nullopt, "false", "false"},
  };
  // A fresh rig per case keeps the row, the queued answer and the list of shown dialogs from
  // leaking into the next one.
  for (const auto& c : cases) {
    CalendarRig rig;
    rig.sharing_row(c.row);
    // An empty optional never equals "true", so a missing row expects "false", as do "True" and
    // "1".
    EXPECT_EQ(rig.call("calendar_sharing_status", "{}"), c.row == "true" ? "true" : "false");
    // Cases without an answer queue nothing: turning off, or turning on what is already on, must
    // finish without asking.
    if (c.answer) {
      ASSERT_TRUE(rig.dialogs().queue({json::Value(*c.answer)}));
    }
    EXPECT_EQ(set(rig, c.allowed), c.result) << c.row.value_or("(none)") << " " << c.allowed;
    EXPECT_EQ(rig.sharing_value(), c.row_after);
    // The "[]" branch matters as much as the other one: it proves that no dialog was opened.
    EXPECT_EQ(json::write(rig.dialogs().shown()), c.answer ? "[" + std::string(kDialog) + "]" : "[]");
    EXPECT_EQ(rig.call("calendar_sharing_status", "{}"), c.row_after == "true" ? "true" : "false");
  }
}

TEST(CalendarSharing, DialogWaitsWithoutHoldingTheWorkspace) {
  // No queued answer: the dialog stays open until answered from outside.
  class HeldDialogs : public app::Dialogs {
   public:
    // The other dialogs drop their callback, as the switch opens only a message dialog.
    void save_file(app::SaveDialog, app::DialogDone<app::FileChoice>) override {}
    void open_image(app::ImageDialog, app::DialogDone<app::FileChoice>) override {}
    void open_file(app::OpenFileDialog, app::DialogDone<app::FileChoice>) override {}
    void choose_folder(app::FolderDialog, app::DialogDone<app::FileChoice>) override {}
    // Keeping the callback instead of calling it is what leaves the command unfinished. The mutex
    // is shared with the polling loop below.
    void message(app::MessageDialog, app::DialogDone<bool> done) override {
      std::lock_guard lock(mutex);
      pending = std::move(done);
    }
    std::mutex mutex;
    app::DialogDone<bool> pending;
  };
  CalendarRig rig;
  auto held = std::make_shared<HeldDialogs>();
  auto handle = corvane::testing::make_handle();
  // The rig owns its state, so the deleter does nothing. The rig is declared before the handle and
  // thus destroyed after it, which keeps this pointer valid.
  handle->manage(std::shared_ptr<app::AppState>(&rig.state(), [](app::AppState*) {}));
  // Registered under the interface type, not as HeldDialogs, so that it is found as app::Dialogs.
  handle->manage<app::Dialogs>(held);
  // send does not wait for the reply, which arrives later in sent.box. A plain call would block
  // here, since nobody has answered the dialog yet.
  auto sent = corvane::testing::send(*handle, "set_calendar_sharing", R"({"allowed":true})");
  app::DialogDone<bool> answer;
  // Polls until the command has reached the dialog. The sleep comes before the lock, so the mutex
  // is free while waiting and message can store its callback.
  while (!answer) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(held->mutex);
    answer = held->pending;
  }
  // While the dialog is open the workspace answers other commands.
  EXPECT_EQ(corvane::testing::call(*handle, "calendar_sharing_status", "{}"), "false");
  // Still no reply after the status call has returned, so that call did not have to wait for the
  // switch to finish.
  EXPECT_FALSE(sent.box->text().has_value());
  // Called on the copy, outside the mutex. Only now can the command store the row and reply, so
  // wait must come after it.
  answer(true);
  EXPECT_EQ(sent.box->wait(), "true");
  EXPECT_EQ(rig.sharing_value(), "true");
}

// Once the state lock is poisoned, the sharing setting cannot be read. All four commands must pass
// on that error instead of treating the setting as off.
TEST(CalendarSharing, ReadFailuresEndTheGateAndTheSwitch) {
  CalendarRig rig;
  corvane::testing::poison_state_lock(rig.state());
  for (const auto& [command, payload] : {std::pair{"calendar_sharing_status", "{}"},
                                         std::pair{"set_calendar_sharing", R"({"allowed":true})"},
                                         std::pair{"set_calendar_sharing", R"({"allowed":false})"},
                                         std::pair{"calendar_connect", R"({"provider":"google"})"}}) {
    EXPECT_EQ(rig.call(command, payload), "error: poisoned lock: another task failed inside") << command;
  }
  // The request to turn sharing on failed before it asked anything.
  EXPECT_EQ(json::write(rig.dialogs().shown()), "[]");
}

TEST(CalendarStatus, StatusAndDisconnectWorkWithSharingOff) {
  CalendarRig rig;
  for (Provider provider : {Provider::Google, Provider::Outlook}) {
    // Never connected: disconnecting answers null, twice.
    EXPECT_EQ(rig.call("calendar_disconnect", provider), "null");
    EXPECT_EQ(rig.call("calendar_disconnect", provider), "null");
  }
  // Connected follows from the stored token: Outlook now has one and reports true, while Google
  // has none and stays false.
  rig.put_token(Provider::Outlook, StoredToken{"expired", std::nullopt, 1});
  EXPECT_EQ(rig.call("calendar_oauth_status", Provider::Outlook),
            R"({"provider":"outlook","configured":true,"connected":true})");
  EXPECT_EQ(rig.call("calendar_oauth_status", Provider::Google),
            R"({"provider":"google","configured":true,"connected":false})");
  EXPECT_EQ(rig.call("calendar_disconnect", Provider::Outlook), "null");
  EXPECT_EQ(rig.stored(Provider::Outlook), std::nullopt);
  EXPECT_EQ(rig.call("calendar_oauth_status", Provider::Outlook),
            R"({"provider":"outlook","configured":true,"connected":false})");

  // Written past put_token to store a token that lacks a field. Column 20 in the error is the
  // closing brace, the last of the 20 bytes of this text.
  rig.secrets().write(testing::kGoogleEntry, R"({"access_token":"a"})", [](app::SecretResult<void>) {});
  EXPECT_EQ(rig.call("calendar_oauth_status", Provider::Google),
            "error: invalid secure token: missing field `expires_at` at line 1 column 20");

  // The failure stays set for the calls that follow. Unavailable gives status and disconnect the
  // same wording.
  rig.secrets().fail_with(app::SecretError{app::SecretError::Kind::Unavailable, "the collection is locked"});
  EXPECT_EQ(rig.call("calendar_oauth_status", Provider::Google),
            "error: secure token store unavailable: the collection is locked");
  EXPECT_EQ(rig.call("calendar_disconnect", Provider::Google),
            "error: secure token store unavailable: the collection is locked");
  // With Failed the wording differs: disconnect passes the message on bare, while status puts
  // "secure token read failed" before it.
  rig.secrets().fail_with(app::SecretError{app::SecretError::Kind::Failed, "permission denied"});
  EXPECT_EQ(rig.call("calendar_disconnect", Provider::Google), "error: permission denied");
  EXPECT_EQ(rig.call("calendar_oauth_status", Provider::Google), "error: secure token read failed: permission denied");

  // The store is still failing here, yet the reply is about the missing argument, so arguments are
  // checked before the store is read.
  EXPECT_EQ(rig.call("calendar_oauth_status", "{}"),
            "error: invalid args `provider` for command `calendar_oauth_status`: command calendar_oauth_status missing "
            "required key provider");
  EXPECT_EQ(app::command_table().find("calendar_oauth_status")->kind, app::CommandKind::Async);
}

// This handle has no secret store registered. Both commands must report that, and not answer "not
// connected" or null as if they had looked.
TEST(CalendarStatus, WithoutASecretStoreNothingFallsBack) {
  auto handle = corvane::testing::make_handle();
  EXPECT_EQ(corvane::testing::call(*handle, "calendar_oauth_status", R"({"provider":"google"})"),
            "error: secure token store unavailable: no secret store");
  EXPECT_EQ(corvane::testing::call(*handle, "calendar_disconnect", R"({"provider":"outlook"})"),
            "error: secure token store unavailable: no secret store");
}

}  // namespace
}  // namespace corvane::calendar
