// Where one request from the page goes: the capability check, the shell's own
// ("plugin:") commands, or the program's command dispatcher.
//
// All of it runs on the GTK main thread; answers of asynchronous program
// commands come back through the responder from the pool (the shell's
// responder hands them to the main loop).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/dispatcher.h"
#include "app/request.h"
#include "common/json.h"
#include "config/config.h"
#include "platform/event_hub.h"

namespace corvane::platform {

// What the shell's own commands act on. The GTK shell implements it; tests
// substitute a recording fake.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Hands a URL that the opener scope allowed to the system's default handler.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Sets the page zoom factor of the web view.
  virtual void set_zoom(double factor) = 0;
  // The title of the calling window.
  virtual std::string window_title() const = 0;
  // Runs a script in the relay's isolated world of the current page.
  virtual void run_relay_script(std::string script) = 0;
  // Prints the page the window shows, asking the print dialog first, as the
  // page's own print() does. A window driven by WebDriver ignores print(), so
  // under automation the page asks for this instead.
  virtual void print_page() = 0;
  // Reads the clipboard's data of the MIME type `target` and calls `done`
  // once, on the main thread, with its bytes: none (empty) when the clipboard
  // does not offer the target or its owner fails to give it.
  virtual void read_clipboard(std::string_view target, std::function<void(std::string_view bytes)> done) = 0;
};

struct IpcContext {
  app::AppHandle& app;
  const config::PermissionTable& acl;
  const config::PackageInfo& package;
  const std::string& identifier;
  EventHub& hub;
  ShellHost& host;
  const app::CommandTable& commands;
  // Set only under --automation: the dialogs the automation commands feed.
  app::ScriptedDialogs* automation_dialogs = nullptr;
};

// The label of the one window and of its web view.
inline constexpr const char* kMainLabel = "main";

// Whether `uri` is one of the application's own pages.
bool is_app_page(std::string_view uri);

// Answers one request exactly once through `responder`:
//   - refused with "Command {name} not allowed by ACL" unless the capability
//     table admits it for `window_label` and the page at `page_uri` (a page
//     that is not the app's own may call nothing, program commands included);
//   - a "plugin:" command runs here (see run_shell_command);
//   - under automation, an "automation:" command runs here (see
//     run_automation_command); without automation such names are unknown;
//   - kPastedPictureCommand (pasted_picture.h) and kPastedPageCommand
//     (pasted_page.h) read the clipboard's SVG picture or HTML page through
//     ShellHost::read_clipboard and answer pasted_picture_answer's or
//     pasted_page_answer's result, but only when `in_paste` says the relay saw
//     the request made while a paste that it was marked for was being handled;
//     otherwise they are refused with kNotDuringPasteText;
//   - any other name goes to dispatch_command with the calling window, and an
//     unknown one is answered "Command {name} not found".
void route_ipc_request(IpcContext& ctx, std::string cmd, json::Value args, std::string_view window_label,
                       std::string_view page_uri, std::shared_ptr<app::Responder> responder,
                       bool in_paste = false);

// Runs a granted shell command. Implemented: event listen, unlisten, emit and
// emit_to; webview set_webview_zoom; opener open_url (within the opener
// scope: "Not allowed to open url {url}"); app name, version and identifier;
// window title. The other granted commands answer
// "Command {name} is not supported by this shell".
app::Answer run_shell_command(IpcContext& ctx, std::string_view cmd, const json::Value& args);

// The commands of the page's test global, which exist only under automation:
//   automation:dialogs|queue  {answers: [...]}  queues the answers of the next
//                             dialogs (app::ScriptedDialogs::queue); answers null
//   automation:dialogs|shown  the dialogs shown so far, oldest first
//   automation:print|page     prints the page (ShellHost::print_page); null
// Any other name: "Command {name} not found".
app::Answer run_automation_command(IpcContext& ctx, std::string_view cmd, const json::Value& args);

// Delivers `event` with `payload` to every listener the page has for it.
void emit_to_page(EventHub& hub, ShellHost& host, std::string_view event, const json::Value& payload);

}  // namespace corvane::platform
