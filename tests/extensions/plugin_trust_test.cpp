// grant_plugin_trust through dispatch_command, with the warning answered by
// scripted dialogs (or held open by a test double).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "app/dialogs.h"
#include "extensions/plugin_home_fixture.h"
#include "extensions/plugin_trust.h"

namespace corvane::extensions {
namespace {

using testing::PluginHome;

// Must match the text of the dialog byte for byte, since one test compares the whole dialog that
// was shown.
constexpr std::string_view kWarning =
    "This package contains code. Corvane does not sandbox plugin code: once you install it, it can do anything you "
    "can do on this machine — read and change every note, reach the network, and use any capability the app has. "
    "Only continue if you trust the source it came from.";

// Holds each message dialog open until the test answers it.
class HeldDialogs final : public app::Dialogs {
 public:
  // Keeps the callback instead of calling it, which leaves the command pending. There is room for
  // one callback, so a second dialog opened before answer() would replace the first.
  void message(app::MessageDialog, app::DialogDone<bool> done) override {
    std::lock_guard lock(mutex_);
    done_ = std::move(done);
    opened_.notify_all();
  }
  // The predicate covers a dialog that opened before this call as well as spurious wakeups. There
  // is no timeout: if no warning opens, the test blocks here.
  void wait_open() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return done_ != nullptr; });
  }
  // Call it after wait_open(), when a callback is held. Swapping in nullptr makes the next
  // wait_open() wait for a new dialog instead of seeing the old one.
  void answer(bool confirmed) {
    app::DialogDone<bool> done;
    {
      std::lock_guard lock(mutex_);
      done = std::exchange(done_, nullptr);
    }
    // Called after the lock is released: if the callback led to another message() on this thread,
    // locking the non-recursive mutex again would deadlock.
    done(confirmed);
  }
  // The remaining dialogs are answered at once with a default FileChoice, so they cannot hold a
  // command open.
  void save_file(app::SaveDialog, app::DialogDone<app::FileChoice> done) override { done({}); }
  void open_image(app::ImageDialog, app::DialogDone<app::FileChoice> done) override { done({}); }
  void open_file(app::OpenFileDialog, app::DialogDone<app::FileChoice> done) override { done({}); }
  void choose_folder(app::FolderDialog, app::DialogDone<app::FileChoice> done) override { done({}); }

 private:
  // Guards done_, which is set by the command's side and read by the waiting test.
  std::mutex mutex_;
  std::condition_variable opened_;
  app::DialogDone<bool> done_;
};

// Scripted dialogs take their answers from a queue filled beforehand, so a grant here runs from
// start to finish in one blocking call.
struct PluginTrust : ::testing::Test {
  PluginHome home;
  // Shared with the app, so the test can queue answers and look at the shown dialogs on the same
  // object that the command uses.
  std::shared_ptr<app::ScriptedDialogs> dialogs = std::make_shared<app::ScriptedDialogs>();

  PluginTrust() { home.handle->manage<app::Dialogs>(dialogs); }

  // Registers demo@version with the manifest members `more` (and its id and version).
  std::string add(const std::string& version, json::Object more, const std::string& path = "/plugins/demo") {
    json::Object manifest{{"id", "demo"}, {"version", version}};
    for (auto& [key, value] : more) {
      manifest.set(key, value);
    }
    // The manifest travels as JSON text inside the arguments, not as a nested object. The result
    // is the command's answer: the row as JSON, or a text starting with "error:".
    return home.call("upsert_plugin_registry", json::Object{{"pluginId", "demo"},
                                                            {"version", version},
                                                            {"source", "package"},
                                                            {"installPath", path},
                                                            {"manifest", json::write(json::Value(manifest))},
                                                            {"verified", false}});
  }
  // Grants, with `answer` queued for a dialog when one is given.
  std::string grant(const std::string& version, std::optional<json::Value> answer = std::nullopt) {
    // No answer and a null answer differ: std::nullopt queues nothing, for grants that should show
    // no dialog, while a JSON null is queued and stands for a warning closed without a choice.
    if (answer) {
      EXPECT_TRUE(dialogs->queue({std::move(*answer)}));
    }
    return home.call("grant_plugin_trust", json::Object{{"pluginId", "demo"}, {"version", version}});
  }
  // The list of shown dialogs grows over the whole test, so callers compare counts before and
  // after.
  std::size_t shown_count() const { return dialogs->shown().as_array().size(); }
  // Finds the row by version alone, which is enough because these tests register only the plugin
  // "demo". The row must exist, as the result is dereferenced unchecked.
  std::int64_t trusted(const std::string& version) {
    return *home.db().query_row("SELECT user_trusted FROM plugin_registry WHERE version = ?1", {version},
                                [](const sqlite::Row& r) { return r.get_int(0); });
  }
};

// Grants with a scripted answer and hands back the one dialog it showed.
json::Value grant_showing(PluginTrust& t, const std::string& version, json::Value answer, std::string& out) {
  // Taken before the grant, so that exactly one more dialog can be required, whatever was shown
  // earlier.
  const std::size_t before = t.shown_count();
  out = t.grant(version, std::move(answer));
  const json::Value shown = t.dialogs->shown();
  EXPECT_EQ(shown.as_array().size(), before + 1) << out;
  // An answer left in the queue would be taken by the next dialog and shift the results of later
  // grants.
  EXPECT_EQ(t.dialogs->queued(), 0u) << "the answer was taken";
  // Returns null when the count is off, so an older dialog is not mistaken for the one this grant
  // showed.
  return shown.as_array().size() == before + 1 ? shown.as_array().back() : json::Value(nullptr);
}

TEST_F(PluginTrust, ConfirmedWarningShowsWhatThePackageDeclaresAndTrusts) {
  // The name carries markup on purpose: the message must show the tags as plain characters,
  // neither removed nor escaped.
  add("1.0.0", {{"entry", "main.js"},
                {"name", "Demo <b>Tools</b>"},
                {"author", "Ann"},
                {"description", "Does things."},
                {"permissions", json::Array{"network", "storage"}},
                {"networkHosts", json::Array{"api.example.com", "*.example.org"}}});
  std::string out;
  // A scripted answer is the label of the chosen button, so this text has to equal the
  // confirmLabel expected below.
  const json::Value shown = grant_showing(*this, "1.0.0", json::Value("Install and run"), out);
  // Paragraphs are separated by a blank line and lists are joined with a comma and a space; the
  // fixed warning closes the message.
  const std::string message =
      "Demo <b>Tools</b> 1.0.0 by Ann\n\nDoes things.\n\nDeclared permissions: network, storage\n\nTalks to: "
      "api.example.com, *.example.org\n\n" +
      std::string(kWarning);
  // Comparing the written JSON covers title, labels and icon together with the message, and an
  // additional field would fail too.
  EXPECT_EQ(json::write(shown), json::write(json::Value(json::Object{{"kind", "message"},
                                                                     {"title", "Install a plugin that contains code"},
                                                                     {"message", message},
                                                                     {"confirmLabel", "Install and run"},
                                                                     {"cancelLabel", "Cancel"},
                                                                     {"icon", "warning"}})));
  auto row = json::parse(out);
  ASSERT_TRUE(row && row->is_object()) << out;
  // The command answers with the registry row after the change; the query at the end confirms that
  // the database holds the same.
  EXPECT_TRUE(row->find("user_trusted")->as_bool());
  EXPECT_EQ(row->find("state")->as_string(), "disabled") << "trust activates nothing";
  EXPECT_EQ(trusted("1.0.0"), 1);
}

TEST_F(PluginTrust, RefusalsShowNoDialogAndChangeNothing) {
  // Three ways to have no usable entry: missing, only blanks, and a number instead of a string.
  add("1.0.0", {});
  add("2.0.0", {{"entry", "   "}});
  add("3.0.0", {{"entry", 7}});
  add("4.0.0", {{"entry", "main.js"}});
  add("5.0.0", {{"entry", "main.js"}});
  // Puts manifests into the table directly, past the upsert command. The first is valid JSON but
  // an array that merely contains the word "entry"; the second breaks off after its ninth
  // character, which is the column the error names.
  ASSERT_TRUE(home.db().execute_batch(
      "UPDATE plugin_registry SET manifest = '[\"entry\"]' WHERE version = '4.0.0';"
      "UPDATE plugin_registry SET manifest = '{\"entry\":' WHERE version = '5.0.0';"));
  constexpr const char* kTheme = "error: this package contains no executable entry; use grant_theme_trust";
  // The version is matched exactly: "1.0.0 " with a trailing space is not found, although "1.0.0"
  // is registered.
  const struct {
    std::string version;
    std::string answer;
  } cases[] = {
      {"1.0.0", kTheme},
      {"2.0.0", kTheme},
      {"3.0.0", kTheme},
      {"4.0.0", kTheme},
      {"5.0.0", "error: invalid stored manifest: EOF while parsing a value at line 1 column 9"},
      {"1.0.0 ", "error: plugin is not in the registry"},
      {"9.9.9", "error: plugin is not in the registry"},
  };
  for (const auto& c : cases) {
    // No answer is queued, as each refusal has to come before any dialog.
    EXPECT_EQ(grant(c.version), c.answer) << c.version;
    EXPECT_EQ(shown_count(), 0u) << c.version;
  }
  // Leaving out an argument is refused while the arguments are read, with the command and the key
  // named in the text.
  EXPECT_EQ(home.call("grant_plugin_trust", json::Object{{"pluginId", "demo"}}),
            "error: invalid args `version` for command `grant_plugin_trust`: command grant_plugin_trust missing "
            "required key version");
  // The sum covers all five versions, so a single row marked as trusted would make it non-zero.
  EXPECT_EQ(*home.db().query_row("SELECT sum(user_trusted) FROM plugin_registry", {},
                                 [](const sqlite::Row& r) { return r.get_int(0); }),
            0);
}

TEST_F(PluginTrust, EveryValueIsCleanedAndCut) {
  // At most 20 hosts are shown, so h21 to h25 must be missing from the message.
  json::Array hosts25;
  // Shows that entries which are not strings are dropped before the cut to 20. Cutting first would
  // use up three places on the numbers and leave only h1 to h17.
  json::Array numbers_then_21 = {1, 2, 3};
  std::string first20;
  for (int i = 1; i <= 25; ++i) {
    hosts25.push_back(fmt::format("h{}.example", i));
    if (i <= 21) {
      numbers_then_21.push_back(fmt::format("h{}.example", i));
    }
    if (i <= 20) {
      first20 += fmt::format("{}h{}.example", i == 1 ? "" : ", ", i);
    }
  }
  const std::string x70(70, 'x');
  const std::string d500(500, 'd');
  // Each case names one whole line. Ten blanks and 55 letters give 50 letters, so the name is cut
  // to 60 characters before it is trimmed; trimming first would keep all 55. Line breaks and
  // direction marks vanish without a replacement, so "b\nc" becomes "bc". A list whose elements
  // are all numbers counts as empty, but an empty string in it is shown as (unnamed).
  const struct {
    json::Object members;
    std::string line;  // a whole line the message holds; "-Talks to" for none starting so
  } cases[] = {
      {{}, "(unnamed) 1.0.0 by (unnamed)"},
      {{}, "Declared permissions: none declared"},
      {{{"description", "   "}}, "\n(unnamed)\n"},
      {{{"permissions", json::Array{}}}, "Declared permissions: none declared"},
      {{{"permissions", "network"}}, "Declared permissions: none declared"},
      {{{"permissions", json::Array{1, 2}}}, "Declared permissions: none declared"},
      {{{"permissions", json::Array{""}}}, "Declared permissions: (unnamed)"},
      {{{"permissions", json::Array{"a", 3, "b\nc"}}}, "Declared permissions: a, bc"},
      {{{"networkHosts", hosts25}}, "Talks to: " + first20},
      {{{"networkHosts", numbers_then_21}}, "Talks to: " + first20},
      {{{"networkHosts", json::Array{}}}, "-Talks to"},
      {{{"networkHosts", json::Array{4}}}, "-Talks to"},
      {{{"name", x70}}, std::string(60, 'x') + " 1.0.0 by (unnamed)"},
      {{{"name", std::string(10, ' ') + std::string(55, 'n')}}, std::string(50, 'n') + " 1.0.0 by (unnamed)"},
      {{{"name", "Evil\u202E\ngpj.exe"}}, "Evilgpj.exe 1.0.0 by (unnamed)"},
      {{{"name", "Two\u2028Lines\u2029"}}, "TwoLines 1.0.0 by (unnamed)"},
      {{{"name", "\u202E\n\r\t"}}, "(unnamed) 1.0.0 by (unnamed)"},
      {{{"author", std::string(61, 'a')}}, "(unnamed) 1.0.0 by " + std::string(60, 'a')},
      {{{"description", d500}}, "\n" + std::string(300, 'd') + "\n"},
  };
  for (const auto& c : cases) {
    json::Object members = c.members;
    // Without an entry the command would refuse before showing the warning, and there would be no
    // message to look at.
    members.set("entry", "main.js");
    ASSERT_TRUE(add("1.0.0", members).starts_with("{")) << json::write(json::Value(members));
    std::string out;
    // Cancelling keeps the version untrusted throughout, which the check after the loop relies on.
    const json::Value shown = grant_showing(*this, "1.0.0", json::Value("Cancel"), out);
    EXPECT_EQ(out, "error: Cancelled.");
    // grant_showing gives null when no single dialog was shown; an empty message then fails the
    // search instead of calling find on a null value.
    const std::string message = shown.is_object() ? shown.find("message")->as_string() : "";
    // The added line breaks let the first and last lines be found as whole lines too.
    const std::string lines = "\n" + message + "\n";
    // Finding the warning right after the permissions proves that the whole paragraph is left out,
    // with no empty gap where the hosts would be.
    if (c.line == "-Talks to") {
      EXPECT_EQ(message.find("Talks to"), std::string::npos) << message;
      EXPECT_NE(message.find("none declared\n\nThis package"), std::string::npos) << message;
    } else {
      EXPECT_NE(lines.find(c.line.starts_with("\n") ? c.line : "\n" + c.line + "\n"), std::string::npos)
          << json::write(json::Value(c.members)) << "\n" << message;
    }
  }
  EXPECT_EQ(trusted("1.0.0"), 0);
}

TEST_F(PluginTrust, TheVersionShownIsTheArgumentCleaned) {
  const std::string version = "1.0.0\u202Ebeta";
  ASSERT_TRUE(home.call("upsert_plugin_registry",
                        json::Object{{"pluginId", "demo"},
                                     {"version", version},
                                     {"source", "package"},
                                     {"installPath", "/p"},
                                     {"manifest", json::write(json::Value(json::Object{
                                                      {"id", "demo"}, {"version", version}, {"entry", "m.js"}}))},
                                     {"verified", false}})
                  .starts_with("{"));
  std::string out;
  // The version is passed with the mark and has to find the row stored with it; only the displayed
  // text loses it and reads 1.0.0beta.
  const json::Value shown = grant_showing(*this, version, json::Value(nullptr), out);
  EXPECT_EQ(out, "error: Cancelled.");
  EXPECT_TRUE(shown.find("message")->as_string().starts_with("(unnamed) 1.0.0beta by (unnamed)\n"));
}

TEST_F(PluginTrust, CancelClosedAndAlreadyTrusted) {
  add("1.0.0", {{"entry", "main.js"}});
  std::string out;
  // A null answer stands for closing the warning and gives the same error as pressing Cancel.
  grant_showing(*this, "1.0.0", json::Value(nullptr), out);
  EXPECT_EQ(out, "error: Cancelled.") << "closing the warning";
  grant_showing(*this, "1.0.0", json::Value("Cancel"), out);
  EXPECT_EQ(out, "error: Cancelled.");
  EXPECT_EQ(trusted("1.0.0"), 0);

  grant_showing(*this, "1.0.0", json::Value("Install and run"), out);
  const auto first = json::parse(out);
  ASSERT_TRUE(first && first->is_object()) << out;
  // Sets a known old time, so that the later check for more than 5 proves that the second grant
  // wrote the row again.
  ASSERT_TRUE(home.db().execute("UPDATE plugin_registry SET updated_at = 5 WHERE version = '1.0.0'"));

  // Trust already given does not skip the dialog, and cancelling it leaves the earlier trust in
  // place.
  grant_showing(*this, "1.0.0", json::Value("Cancel"), out);
  EXPECT_EQ(out, "error: Cancelled.") << "a trusted version is asked about again";
  EXPECT_EQ(trusted("1.0.0"), 1) << "refusing again takes nothing back";

  grant_showing(*this, "1.0.0", json::Value("Install and run"), out);
  const auto again = json::parse(out);
  ASSERT_TRUE(again && again->is_object()) << out;
  EXPECT_TRUE(again->find("user_trusted")->as_bool());
  EXPECT_GT(again->find("updated_at")->as_int(), 5);
}

TEST_F(PluginTrust, AnOfficialInstallIsTrustedWithoutAWarningOnlyAtItsOwnPath) {
  // Both rows have an entry and a matching official record by id and version; only the second
  // differs from its record in the path.
  add("1.0.0", {{"entry", "main.js"}}, "/plugins/demo/versions/1.0.0");
  add("2.0.0", {{"entry", "main.js"}}, "/plugins/demo/versions/2.0.0-other");
  {
    // The braces end the lock before grant() runs; held any longer, it could block the command
    // when that looks up the same set.
    auto sets = home.handle->try_state<app::OfficialInstalls>()->sets.lock();
    sets->installs.insert({"demo", "1.0.0", "/plugins/demo/versions/1.0.0"});
    sets->installs.insert({"demo", "2.0.0", "/plugins/demo/versions/2.0.0"});
  }
  // Queues no answer: the official install must succeed without asking, which the unchanged dialog
  // count confirms.
  const auto row = json::parse(grant("1.0.0"));
  ASSERT_TRUE(row && row->is_object());
  EXPECT_TRUE(row->find("user_trusted")->as_bool());
  EXPECT_EQ(shown_count(), 0u);

  std::string out;
  grant_showing(*this, "2.0.0", json::Value("Cancel"), out);
  EXPECT_EQ(out, "error: Cancelled.") << "another install path is not the official install";
}

// Uses dialogs that stay open, so that a test can change the registry between the warning being
// shown and its answer.
struct PluginTrustWhileOpen : ::testing::Test {
  PluginHome home;
  std::shared_ptr<HeldDialogs> dialogs = std::make_shared<HeldDialogs>();
  PluginTrustWhileOpen() { home.handle->manage<app::Dialogs>(dialogs); }

  std::string add(const std::string& path) {
    return home.call("upsert_plugin_registry",
                     json::Object{{"pluginId", "demo"},
                                  {"version", "1.0.0"},
                                  {"source", "package"},
                                  {"installPath", path},
                                  {"manifest", R"({"id":"demo","version":"1.0.0","entry":"main.js"})"},
                                  {"verified", false}});
  }
  // Opens the warning, runs `meanwhile` while it is open, then answers it.
  std::string grant_while(const std::function<void()>& meanwhile, bool confirmed = true) {
    // Sent without waiting for the result, because home.call would block until the dialog is
    // answered, and that happens only further down.
    auto sent = corvane::testing::send(*home.handle, "grant_plugin_trust", R"({"pluginId":"demo","version":"1.0.0"})");
    // Makes sure the callback is stored before answer() takes it, and that `meanwhile` runs after
    // the command has read the row it shows.
    dialogs->wait_open();
    meanwhile();
    dialogs->answer(confirmed);
    // The reply arrives only after the answer, so the wait comes last.
    return sent.box->wait();
  }
};

TEST_F(PluginTrustWhileOpen, OtherCommandsRunAndOnlyTheRowShownIsTrusted) {
  add("/a");
  // Also the control case: the registry is read but not changed while the warning is open, so the
  // confirmed grant goes through.
  const std::string unchanged = grant_while([&] {
    // The workspace stays usable while the user reads the warning.
    EXPECT_TRUE(home.call("list_plugin_registry").starts_with("[{")) << "AppState is not held";
  });
  EXPECT_NE(unchanged.find("\"user_trusted\":true"), std::string::npos) << unchanged;

  add("/a");  // registered again: trust is reset
  // The user confirmed a warning about "/a", so the confirmation must not carry over to the
  // package now registered at "/b".
  EXPECT_EQ(grant_while([&] { add("/b"); }), "error: the plugin changed while its warning was open");
  // Here only updated_at moves, by 1, while path and manifest stay the same. That alone has to
  // void the confirmation.
  EXPECT_EQ(grant_while([&] {
              ASSERT_TRUE(home.db().execute("UPDATE plugin_registry SET updated_at = updated_at + 1"));
            }),
            "error: the plugin changed while its warning was open");
  // Neither of the two confirmed but refused grants may have left the row trusted.
  EXPECT_EQ(*home.db().query_row("SELECT user_trusted FROM plugin_registry", {},
                                 [](const sqlite::Row& r) { return r.get_int(0); }),
            0);
  // With the row gone there is nothing to compare, and the answer is the database's error for a
  // missing row.
  EXPECT_EQ(grant_while([&] { home.call("remove_plugin_registry", json::Object{{"pluginId", "demo"}}); }),
            "error: Query returned no rows");
}

}  // namespace
}  // namespace corvane::extensions
