/*
 * Sends commands through `route_ipc_request` the way a page would and checks both the answer text
 * and what reached the host. The fixture owns the program handle, command table, package facts,
 * event hub and recording host, and gives them to one `IpcContext`; its `request` helper reduces a
 * call to one string, so results and refusals compare alike. Listeners and host records build up
 * within a case, and every case starts with a new fixture. The automation cases first run without
 * scripted dialogs in the context and then point it at some, since that pointer is what turns
 * those commands on.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/command_harness.h"
#include "app/invoke.h"
#include "platform/ipc_relay.h"
#include "platform/ipc_router.h"
#include "platform/pasted_page.h"
#include "platform/pasted_picture.h"

namespace corvane::platform {
namespace {

// Stands in for the shell: it notes what it is asked to do instead of doing it, so a case can
// check that a granted command had its effect and that a refused one had none.
class RecordingHost : public ShellHost {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  void set_zoom(double factor) override { zoom.push_back(factor); }
  std::string window_title() const override { return "Corvane"; }
  void run_relay_script(std::string script) override { scripts.push_back(std::move(script)); }
  void print_page() override { ++printed; }
  // Notes the target before looking it up, so a read that finds nothing still leaves a trace. A
  // target missing from `clipboard` gives `done` an empty view. `done` runs before this returns,
  // and the view points into the map, so it is good only while that entry stays unchanged.
  void read_clipboard(std::string_view target, std::function<void(std::string_view)> done) override {
    targets_read.emplace_back(target);
    const auto offered = clipboard.find(std::string(target));
    done(offered == clipboard.end() ? std::string_view() : std::string_view(offered->second));
  }

  std::vector<std::string> opened;
  std::vector<double> zoom;
  std::vector<std::string> scripts;
  int printed = 0;
  // What the clipboard offers, by target, and the targets read from it.
  std::map<std::string, std::string> clipboard;
  std::vector<std::string> targets_read;
};

// Answers with the calling window's label, or "none" when the request carries no window, and with
// the payload as it arrived, so a case sees exactly what the router passed on. `std::get` throws
// if the payload is held as anything but a JSON value.
void invoke_echo_args(app::AppHandle&, app::Request& req) {
  const auto& payload = std::get<json::Value>(req.payload);
  json::Object out;
  out.push_back("window", json::Value(req.window ? req.window->label : std::string("none")));
  out.push_back("args", payload);
  req.responder->respond(json::Value(std::move(out)));
}

void invoke_slow_async(app::AppHandle&, app::Request& req) { req.responder->respond(json::Value("later")); }

// `list_objects` borrows the echo body because only its name matters: the refusal case needs a
// registered command, to show that a foreign page is refused known names as well as unknown ones.
const app::CommandEntry kCommands[] = {
    {"echo_args_cmd", app::CommandKind::Sync, invoke_echo_args},
    {"slow_async_cmd", app::CommandKind::Async, invoke_slow_async},
    {"list_objects", app::CommandKind::Sync, invoke_echo_args},
};

constexpr std::string_view kAppPage = "corvane://app/index.html";

class PlatformIpcRouter : public ::testing::Test {
 protected:
  PlatformIpcRouter()
      : handle_(testing::make_handle()),
        table_(kCommands),
        package_{"Corvane", {0, 99, 0}, "you", "d", "corvane"},
        ctx_{*handle_, config::permission_table(), package_, identifier_, hub_, host_, table_} {}

  // Routes one request and waits for its one answer ("error: ..." on failure).
  std::string request(const std::string& cmd, const std::string& args, std::string_view page = kAppPage,
                      std::string_view label = "main", bool in_paste = false) {
    // The responder's callback holds its own share of the box, so an answer that came after this
    // helper returned would still write to live memory.
    auto box = std::make_shared<testing::AnswerBox>();
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    // Arguments that do not parse fail the check above, and the call goes on with a default JSON
    // value instead of dereferencing an empty result.
    route_ipc_request(ctx_, cmd, parsed ? *parsed : json::Value(), label, page,
                      std::make_shared<app::Responder>([box](app::Answer a) { box->set(a); }), in_paste);
    std::string text = box->wait();
    handle_->drain_async();
    // Counted only after the async work is drained, so a second answer from work still running
    // when the first one came is caught too.
    EXPECT_EQ(box->count(), 1) << cmd;
    return text;
  }

  std::unique_ptr<app::AppHandle> handle_;
  app::CommandTable table_;
  config::PackageInfo package_;
  std::string identifier_ = "com.corvane.app";
  EventHub hub_;
  RecordingHost host_;
  // Declared last on purpose: members are initialised in the order of their declaration, and the
  // constructor builds this one from the others.
  IpcContext ctx_;
};

TEST_F(PlatformIpcRouter, ProgramCommandsGoToTheDispatcherWithTheCallingWindow) {
  EXPECT_EQ(request("echo_args_cmd", R"({"id":"x","n":2})"), R"({"window":"main","args":{"id":"x","n":2}})");
  EXPECT_EQ(request("slow_async_cmd", "{}"), R"("later")");
  // The app's own page learns that the name does not exist. The same name from a foreign page gets
  // the ACL refusal in the next case, so the page is judged before the name is looked up.
  EXPECT_EQ(request("nope_nope_x", "{}"), "error: Command nope_nope_x not found");
}

// Each row must get the same ACL text with only the command's name filled in, so a caller cannot
// tell an unknown shell command from one that exists but is not granted.
TEST_F(PlatformIpcRouter, RefusesWhatTheCapabilityDoesNotGrant) {
  struct Case {
    std::string cmd;
    std::string_view page;
    std::string_view label;
  };
  const Case refused[] = {
      // shell commands outside the grant, unknown ones included (the table is asked first)
      {"plugin:window|set_title", kAppPage, "main"},
      {"plugin:window|close", kAppPage, "main"},
      {"plugin:webview|create_webview", kAppPage, "main"},
      {"plugin:notification|notify", kAppPage, "main"},
      {"plugin:nope|nope", kAppPage, "main"},
      {"plugin:opener|open_path", kAppPage, "main"},
      // a granted command from another window, or from a page that is not the app's own
      {"plugin:window|title", kAppPage, "other"},
      {"plugin:window|title", "plugin:///tmp/p/main.js", "main"},
      // the program's own commands from a foreign page, including unknown names
      {"list_objects", "plugin:///tmp/p/main.js", "main"},
      {"list_objects", "", "main"},
      {"list_objects", "corvane://appx/index.html", "main"},
      {"nope_nope_x", "asset:///tmp/x", "main"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(request(c.cmd, "{}", c.page, c.label), "error: Command " + c.cmd + " not allowed by ACL")
        << c.cmd << " from " << c.page;
  }
  // Looks at the effect and not just the answer: a router that opened something and then reported
  // a refusal would fail here.
  EXPECT_TRUE(host_.opened.empty());
}

// Listener numbers count up across events, not per event: the first `listen` gets 1 and the
// second, for another event, gets 2. The `handler` value is the page's own number and comes back
// in the script sent to it.
TEST_F(PlatformIpcRouter, ListenEmitAndUnlisten) {
  EXPECT_EQ(request("plugin:event|listen", R"({"event":"markdown-open-pending","target":{"kind":"Any"},"handler":7})"),
            "1");
  EXPECT_EQ(request("plugin:event|listen", R"({"event":"corvane-mcp-writes","target":{"kind":"Any"},"handler":8})"),
            "2");
  emit_to_page(hub_, host_, "markdown-open-pending", json::Value(nullptr));
  // Two listeners are registered, but only handler 7 listens to this event, so one script is sent.
  // The quotes searched for are escaped because the JSON travels inside a string in that script.
  ASSERT_EQ(host_.scripts.size(), 1u);
  EXPECT_NE(host_.scripts[0].find(R"(\"handler\":7)"), std::string::npos) << host_.scripts[0];

  // A page may emit to its own listeners.
  EXPECT_EQ(request("plugin:event|emit", R"({"event":"corvane-mcp-writes","payload":{"n":1}})"), "null");
  ASSERT_EQ(host_.scripts.size(), 2u);
  EXPECT_NE(host_.scripts[1].find(R"(\"payload\":{\"n\":1})"), std::string::npos) << host_.scripts[1];

  // unlisten needs the event and the number together
  EXPECT_EQ(request("plugin:event|unlisten", R"({"event":"corvane-mcp-writes","eventId":1})"), "null");
  // Number 1 belongs to `markdown-open-pending`. The call before this one paired it with the other
  // event, so it removed nothing and still answered null; this one has the right pair and removes
  // it.
  EXPECT_EQ(request("plugin:event|unlisten", R"({"event":"markdown-open-pending","eventId":1})"), "null");
  emit_to_page(hub_, host_, "markdown-open-pending", json::Value(nullptr));
  emit_to_page(hub_, host_, "corvane-mcp-writes", json::Value(nullptr));
  // Two scripts from before plus one: the first emit finds no listener left, while the second
  // still reaches handler 8, which the mismatched `unlisten` did not touch.
  EXPECT_EQ(host_.scripts.size(), 3u);

  EXPECT_EQ(request("plugin:event|listen", R"({"target":{"kind":"Any"},"handler":1})"),
            "error: invalid args `event` for command `listen`: command listen missing required key event");
}

TEST_F(PlatformIpcRouter, OpenerStaysInsideItsScope) {
  EXPECT_EQ(request("plugin:opener|open_url", R"({"url":"https://example.com/a?b#c"})"), "null");
  EXPECT_EQ(request("plugin:opener|open_url", R"({"url":"mailto:me@example.com"})"), "null");
  EXPECT_EQ(request("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})"),
            "error: Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(request("plugin:opener|open_url", R"({"url":"HTTPS://example.com"})"),
            "error: Not allowed to open url HTTPS://example.com");
  // Naming a program in `with` is refused even for an address that would be opened without it, and
  // the error then names the program too.
  EXPECT_EQ(request("plugin:opener|open_url", R"({"url":"https://example.com","with":"firefox"})"),
            "error: Not allowed to open url https://example.com with firefox");
  // Only the two accepted addresses reached the host, in order and unchanged, query and fragment
  // included.
  EXPECT_EQ(host_.opened, (std::vector<std::string>{"https://example.com/a?b#c", "mailto:me@example.com"}));
}

TEST_F(PlatformIpcRouter, OtherGrantedShellCommands) {
  EXPECT_EQ(request("plugin:webview|set_webview_zoom", R"({"label":"main","value":1.25})"), "null");
  // 1.25 has an exact binary form, so plain equality is enough after the trip through JSON.
  EXPECT_EQ(host_.zoom, std::vector<double>{1.25});
  EXPECT_EQ(request("plugin:webview|set_webview_zoom", R"({"label":"main"})"),
            "error: invalid args `value` for command `set_webview_zoom`: command set_webview_zoom missing "
            "required key value");
  EXPECT_EQ(request("plugin:window|title", "{}"), R"("Corvane")");
  EXPECT_EQ(request("plugin:app|version", "{}"), R"("0.99.0")");
  EXPECT_EQ(request("plugin:app|identifier", "{}"), R"("com.corvane.app")");
  // This one gets past the grant check, or it would read "not allowed by ACL"; it fails later
  // because the router has no implementation for it. The two texts keep these cases apart.
  EXPECT_EQ(request("plugin:menu|new", "{}"), "error: Command plugin:menu|new is not supported by this shell");
}

TEST_F(PlatformIpcRouter, AutomationQueuesDialogAnswersOnlyWhenEnabled) {
  EXPECT_EQ(request("automation:dialogs|queue", R"({"answers":[null]})"),
            "error: Command automation:dialogs|queue not found");
  // The context gets only a pointer to this local object, so no request may be routed through the
  // context after the case ends.
  app::ScriptedDialogs dialogs;
  ctx_.automation_dialogs = &dialogs;
  EXPECT_EQ(request("automation:dialogs|queue", R"({"answers":["/tmp/a.pdf",null,{"uri":"sftp://h/x"}]})"), "null");
  EXPECT_EQ(request("automation:dialogs|queue", R"({"answers":[true]})"),
            "error: dialog answer 0 is not null, a string or an object with a string `uri`");
  EXPECT_EQ(request("automation:dialogs|queue", "{}"),
            "error: invalid args `answers` for command `queue`: command queue missing required key answers");
  // Still the three answers of the first request: the list holding `true` and the call without
  // `answers` added nothing.
  EXPECT_EQ(dialogs.queued(), 3U);
  std::vector<std::string> answered;
  // Four dialogs meet three queued answers. The string becomes a local path, null a cancel and the
  // `uri` object a choice that is not local; the fourth dialog finds the queue empty and is
  // cancelled rather than left waiting.
  for (int i = 0; i < 4; ++i) {
    dialogs.save_file(app::SaveDialog{"r.pdf", std::nullopt}, [&](app::FileChoice c) {
      answered.push_back(c.kind == app::FileChoice::Kind::Local ? c.path
                         : c.kind == app::FileChoice::Kind::NotLocal ? "not local" : "cancelled");
    });
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"/tmp/a.pdf", "cancelled", "not local", "cancelled"}));
  const std::string one = R"({"kind":"save","suggestedName":"r.pdf","filter":null})";
  // The log holds all four dialogs, the one without a queued answer included, and asking for it
  // needs no answers left in the queue.
  EXPECT_EQ(request("automation:dialogs|shown", "{}"), "[" + one + "," + one + "," + one + "," + one + "]");
  EXPECT_EQ(request("automation:dialogs|nope", "{}"), "error: Command automation:dialogs|nope not found");
  // Only the app's own pages reach them.
  EXPECT_EQ(request("automation:dialogs|shown", "{}", "plugin:///tmp/p/main.js"),
            "error: Command automation:dialogs|shown not allowed by ACL");
}

TEST_F(PlatformIpcRouter, AutomationPrintsThePageOnlyWhenEnabled) {
  EXPECT_EQ(request("automation:print|page", "{}"), "error: Command automation:print|page not found");
  EXPECT_EQ(host_.printed, 0);
  app::ScriptedDialogs dialogs;
  // The same pointer that enables the dialog commands enables printing, though no dialog is queued
  // or shown here.
  ctx_.automation_dialogs = &dialogs;
  EXPECT_EQ(request("automation:print|page", "{}"), "null");
  EXPECT_EQ(host_.printed, 1);
}

}  // namespace
}  // namespace corvane::platform

namespace corvane::platform {
namespace {

// The clipboard is read only for a request the relay marked as made during a
// paste, and never for a page that is not the app's own; each command reads
// its own target and answers in its own form.
TEST_F(PlatformIpcRouter, ReadsThePastedPictureOrPageOnlyDuringAPaste) {
  // The length is given because UTF-16 text holds NUL bytes, at the first of which a plain literal
  // would end. Mark FF FE, then `<`, `b`, `>` and E9, two bytes each, make 10; the expected answer
  // is the same text in UTF-8, where E9 becomes C3 A9.
  host_.clipboard = {{"image/svg+xml", "<svg/>"}, {"text/html", std::string("\xFF\xFE<\0b\0>\0\xE9\0", 10)}};
  const struct {
    std::string_view cmd;
    std::string answer;
  } cases[] = {
      {kPastedPictureCommand, R"({"type":"image/svg+xml","dataBase64":"PHN2Zy8+"})"},
      {kPastedPageCommand, "\"<b>\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    const std::string cmd(c.cmd);
    EXPECT_EQ(request(cmd, "{}"), "error: " + std::string(kNotDuringPasteText));
    // The page check wins over the paste mark: a foreign page is refused even with `in_paste` set.
    EXPECT_EQ(request(cmd, "{}", "plugin:///tmp/p/main.js", "main", true), "error: Command " + cmd + " not allowed by ACL");
  }
  // Both kinds of refusal came before the clipboard was touched, not after reading it and dropping
  // the result.
  EXPECT_TRUE(host_.targets_read.empty());
  for (const auto& c : cases) {
    EXPECT_EQ(request(std::string(c.cmd), "{}", kAppPage, "main", true), c.answer) << c.cmd;
  }
  // One read per command, each for its own target: neither command probes the other's format.
  EXPECT_EQ(host_.targets_read, (std::vector<std::string>{"image/svg+xml", "text/html"}));

  // A clipboard that no longer offers the target answers null.
  host_.clipboard.clear();
  EXPECT_EQ(request(std::string(kPastedPageCommand), "{}", kAppPage, "main", true), "null");
}

}  // namespace
}  // namespace corvane::platform
