/*
 * Answers a page request by passing it through ordered steps in route_ipc_request: the capability
 * table, the clipboard reads, the shell commands, the automation commands and last the program's
 * dispatcher. Shell and automation handlers return their answer to the router, which responds at
 * once, while a clipboard read responds later from its callback through the shared responder.
 * Subscriptions live in ctx.hub: listen and unlisten change them, and emit_to_page turns an
 * emitted event into one script per listener.
 */
#include "platform/ipc_router.h"

#include <fmt/format.h>

#include "app/invoke.h"
#include "platform/ipc_relay.h"
#include "platform/pasted_page.h"
#include "platform/pasted_picture.h"

namespace corvane::platform {

namespace {

constexpr std::string_view kShellPrefix = "plugin:";
constexpr std::string_view kAutomationPrefix = "automation:";

// A clipboard read the page may ask for during a paste: the target the shell
// reads for the command, and the answer its bytes make.
struct PastedRead {
  std::string_view command;
  std::string_view target;
  // A plain function pointer, so the table can be constexpr; an entry that needs its target binds
  // it in a lambda without captures.
  std::expected<json::Value, std::string> (*answer)(std::string_view bytes);
};

constexpr PastedRead kPastedReads[] = {
    {kPastedPictureCommand, kSvgPictureTarget,
     [](std::string_view bytes) { return pasted_picture_answer(kSvgPictureTarget, bytes); }},
    {kPastedPageCommand, kHtmlPageTarget, pasted_page_answer},
};

// The pointer leads into the static table, so it never dangles; null means that `cmd` is no
// clipboard read.
const PastedRead* pasted_read(std::string_view cmd) {
  for (const PastedRead& read : kPastedReads) {
    if (read.command == cmd) {
      return &read;
    }
  }
  return nullptr;
}

std::string not_supported_text(std::string_view cmd) {
  return fmt::format("Command {} is not supported by this shell", cmd);
}

// Shell commands decode their arguments with the program's decoder, so that
// their argument errors read like every other command's; the decoder names the
// command by its part after "|".
struct ShellArgs {
  // "plugin:event|listen" gives the decoder "listen". Without a "|", find returns npos and adding
  // 1 wraps to 0, so the whole name is kept. The responder does nothing, because these handlers
  // return their answer instead of sending it.
  ShellArgs(IpcContext& ctx, std::string_view cmd, const json::Value& args)
      : req{std::string(cmd.substr(cmd.find('|') + 1)), args, app::CallingWindow{kMainLabel},
            std::make_shared<app::Responder>([](app::Answer) {})},
        decoder(ctx.app, req) {}
  // Must stay declared before `decoder`: members are initialised in declaration order, and the
  // decoder is constructed from this request.
  app::Request req;
  app::Decoder decoder;
};

app::Answer failed(const ShellArgs& a) { return std::unexpected(a.decoder.error()); }

app::Answer listen(IpcContext& ctx, std::string_view cmd, const json::Value& args) {
  ShellArgs a(ctx, cmd, args);
  std::string event;
  json::Value handler;
  // The || stops at the first argument that fails, so the error returned is that argument's.
  if (!a.decoder.arg("event", event) || !a.decoder.arg("handler", handler)) {
    return failed(a);
  }
  return json::Value(ctx.hub.listen(std::move(event), std::move(handler)));
}

app::Answer unlisten(IpcContext& ctx, std::string_view cmd, const json::Value& args) {
  ShellArgs a(ctx, cmd, args);
  std::string event;
  std::uint64_t id = 0;
  if (!a.decoder.arg("event", event) || !a.decoder.arg("eventId", id)) {
    return failed(a);
  }
  ctx.hub.unlisten(event, id);
  return json::Value(nullptr);
}

app::Answer emit(IpcContext& ctx, std::string_view cmd, const json::Value& args) {
  ShellArgs a(ctx, cmd, args);
  std::string event;
  // Optional, so that an event emitted without a payload can reach the listeners with null.
  std::optional<json::Value> payload;
  if (!a.decoder.arg("event", event) || !a.decoder.arg("payload", payload)) {
    return failed(a);
  }
  // There is one window with one web view, so every target reaches the same
  // listeners.
  emit_to_page(ctx.hub, ctx.host, event, payload.value_or(json::Value(nullptr)));
  return json::Value(nullptr);
}

app::Answer set_zoom(IpcContext& ctx, std::string_view cmd, const json::Value& args) {
  ShellArgs a(ctx, cmd, args);
  double value = 0;
  if (!a.decoder.arg("value", value)) {
    return failed(a);
  }
  ctx.host.set_zoom(value);
  return json::Value(nullptr);
}

app::Answer open_url(IpcContext& ctx, std::string_view cmd, const json::Value& args) {
  ShellArgs a(ctx, cmd, args);
  std::string url;
  std::optional<std::string> with;
  if (!a.decoder.arg("url", url) || !a.decoder.arg("with", with)) {
    return failed(a);
  }
  std::optional<std::string_view> program;
  if (with) {
    program = *with;
  }
  // The scope check has to come before the host call, since ShellHost::open_url expects a URL that
  // was already allowed.
  if (auto allowed = config::opener_allows(ctx.acl, url, program); !allowed) {
    return std::unexpected(allowed.error());
  }
  if (auto opened = ctx.host.open_url(url); !opened) {
    return std::unexpected(opened.error());
  }
  return json::Value(nullptr);
}

std::string version_text(const config::SemVer& v) {
  return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}

}  // namespace

// The prefix ends in the slash after "app", so a longer host such as "apple" does not match.
bool is_app_page(std::string_view uri) { return uri.starts_with(kAppOrigin); }

// Does no capability check of its own; route_ipc_request makes it before calling here. Names are
// compared whole, so a granted name that is not listed ends at the last line.
app::Answer run_shell_command(IpcContext& ctx, std::string_view cmd, const json::Value& args) {
  if (cmd == "plugin:event|listen") return listen(ctx, cmd, args);
  if (cmd == "plugin:event|unlisten") return unlisten(ctx, cmd, args);
  if (cmd == "plugin:event|emit" || cmd == "plugin:event|emit_to") return emit(ctx, cmd, args);
  if (cmd == "plugin:webview|set_webview_zoom") return set_zoom(ctx, cmd, args);
  if (cmd == "plugin:opener|open_url") return open_url(ctx, cmd, args);
  if (cmd == "plugin:app|name") return json::Value(ctx.package.name);
  if (cmd == "plugin:app|version") return json::Value(version_text(ctx.package.version));
  if (cmd == "plugin:app|identifier") return json::Value(ctx.identifier);
  if (cmd == "plugin:window|title") return json::Value(ctx.host.window_title());
  return std::unexpected(not_supported_text(cmd));
}

app::Answer run_automation_command(IpcContext& ctx, std::string_view cmd, const json::Value& args) {
  // The router already tests this pointer, but a direct caller may not have; the branches below
  // dereference it.
  if (ctx.automation_dialogs == nullptr) {
    return std::unexpected(app::not_found_text(cmd));
  }
  if (cmd == "automation:dialogs|shown") {
    return ctx.automation_dialogs->shown();
  }
  if (cmd == "automation:dialogs|queue") {
    ShellArgs a(ctx, cmd, args);
    json::Value answers;
    if (!a.decoder.arg("answers", answers)) {
      return failed(a);
    }
    if (!answers.is_array()) {
      return std::unexpected(std::string("`answers` is not an array"));
    }
    if (auto queued = ctx.automation_dialogs->queue(answers.as_array()); !queued) {
      return std::unexpected(queued.error());
    }
    return json::Value(nullptr);
  }
  if (cmd == "automation:print|page") {
    ctx.host.print_page();
    return json::Value(nullptr);
  }
  return std::unexpected(app::not_found_text(cmd));
}

void route_ipc_request(IpcContext& ctx, std::string cmd, json::Value args, std::string_view window_label,
                       std::string_view page_uri, std::shared_ptr<app::Responder> responder, bool in_paste) {
  // Comes before any look at what the name means, so a refused name gets the ACL text even if no
  // such command exists.
  if (!config::acl_allows(ctx.acl, window_label, cmd, is_app_page(page_uri))) {
    responder->respond(std::unexpected(config::acl_refusal_text(cmd)));
    return;
  }
  // Both clipboard commands begin with "shell:", which neither prefix below matches; without this
  // step they would go on to the program's dispatcher.
  if (const PastedRead* read = pasted_read(cmd)) {
    // A page script cannot make a paste happen, so a read tied to one reads
    // only what the user chose to paste.
    if (!in_paste) {
      responder->respond(std::unexpected(std::string(kNotDuringPasteText)));
      return;
    }
    // The callback may run after this function has returned, so it holds its own share of the
    // responder and a copy of the answer function, and nothing that refers to ctx or the
    // arguments. The bytes are used only within the call.
    ctx.host.read_clipboard(read->target, [responder, answer = read->answer](std::string_view bytes) {
      responder->respond(answer(bytes));
    });
    return;
  }
  if (cmd.starts_with(kShellPrefix)) {
    responder->respond(run_shell_command(ctx, cmd, args));
    return;
  }
  // Without automation the name falls through to the dispatcher, like any other program command.
  if (ctx.automation_dialogs != nullptr && cmd.starts_with(kAutomationPrefix)) {
    responder->respond(run_automation_command(ctx, cmd, args));
    return;
  }
  // `cmd` is copied, not moved, because the not-found text below still needs it. The label is
  // copied into a string so that the request does not depend on the caller's view.
  app::Request req{cmd, std::move(args), app::CallingWindow{std::string(window_label)}, responder};
  // False means the dispatcher did not take the name, so the answer is given here; after true,
  // responding is left to the command, and a second answer here would break the one-answer rule.
  if (!app::dispatch_command(ctx.app, std::move(req), ctx.commands)) {
    responder->respond(std::unexpected(app::not_found_text(cmd)));
  }
}

void emit_to_page(EventHub& hub, ShellHost& host, std::string_view event, const json::Value& payload) {
  // Each script carries its listener's own id and handler, so two subscriptions to one event run
  // two scripts, and an event without listeners runs none.
  for (const auto& listener : hub.listeners_of(event)) {
    host.run_relay_script(event_dispatch_script(event, listener.id, listener.handler, payload));
  }
}

}  // namespace corvane::platform
