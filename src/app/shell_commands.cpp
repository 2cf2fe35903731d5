#include "app/shell_commands.h"

#include <cstdio>
#include <cstdlib>

#include "app/autostart.h"
#include "app/notifier.h"

namespace corvane::app {

void quit_app(AppHandle& app) {
  if (auto* exit = app.try_state<ExitControl>(); exit != nullptr && exit->request_exit) {
    exit->request_exit(kQuitExitCode);
    return;
  }
  // Without a shell there is no loop to end; the caller still expects the
  // process to be gone, so end it here with the same status.
  std::fflush(nullptr);
  std::_Exit(kQuitExitCode);
}

CommandResult<void> set_tray_texts(TrayHandles& tray, const std::string& show, const std::string& quit,
                                   const std::string& tooltip) {
  tray.tray->set_show_text(show);
  tray.tray->set_quit_text(quit);
  tray.tray->set_tooltip(tooltip);
  return {};
}

void invoke_quit_app(AppHandle& app, Request& req) {
  quit_app(app);
  req.responder->respond(json::Value(nullptr));
}

void invoke_set_tray_texts(AppHandle& app, Request& req) {
  Decoder d(app, req);
  std::string show;
  std::string quit;
  std::string tooltip;
  if (!d.arg("show", show) || !d.arg("quit", quit) || !d.arg("tooltip", tooltip)) {
    return d.reject();
  }
  // The tray is looked up, not injected: its registration is the last step of
  // setup, so a missing one is reported like any unregistered state.
  TrayHandles* tray = nullptr;
  if (!d.state("trayHandles", tray)) {
    return d.reject();
  }
  answer(req, set_tray_texts(*tray, show, quit, tooltip));
}

std::span<const CommandEntry> shell_commands() {
  using K = CommandKind;
  static constexpr CommandEntry kEntries[] = {
      {"quit_app", K::Sync, &invoke_quit_app},
      {"set_tray_texts", K::Sync, &invoke_set_tray_texts},
      {"set_autostart", K::Sync, &invoke_set_autostart},
      {"is_autostart_enabled", K::Sync, &invoke_is_autostart_enabled},
      {"show_notification", K::Sync, &invoke_show_notification},
  };
  return kEntries;
}

}  // namespace corvane::app
