// Commands that reach the desktop shell rather than the workspace: quitting and
// relabelling the tray. The shell registers the services they use as managed
// states; the core never includes GTK.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/request.h"
#include "app/states.h"

namespace corvane::app {

// Exit status of every exit that the tray, the watchdog or `quit_app` asks for.
inline constexpr int kQuitExitCode = 0;

// The shell's exit request: ends its event loop with the given status, after
// which the shell closes its windows and the process exits with that status.
// `request_exit` may be called from any thread and does not wait.
//
// `request_restart` ends the loop as a quit does (status 0); once the window
// is closed, the bus name given up and the database closed, the process
// executes its program file again, without arguments. `save_window_states`
// saves the state of every window now and waits (a bounded time) until it is
// written; a failure is ignored. Both may be called from any thread but the
// main one, and either may be empty.
struct ExitControl {
  std::function<void(int code)> request_exit{};
  std::function<void()> request_restart{};
  std::function<void()> save_window_states{};
};

// Asks for the exit with status 0 and returns; the process may end before the
// answer reaches the page. When no shell registered ExitControl the request
// cannot be delivered, so the process ends at once with status 0.
void quit_app(AppHandle& app);

// Relabels the tray's "show" and "quit" items and its tooltip, in that order.
// Texts are set unchanged (no trimming, empty allowed).
CommandResult<void> set_tray_texts(TrayHandles& tray, const std::string& show, const std::string& quit,
                                   const std::string& tooltip);

void invoke_quit_app(AppHandle& app, Request& req);
void invoke_set_tray_texts(AppHandle& app, Request& req);

// The command-table entries of the shell's commands.
std::span<const CommandEntry> shell_commands();

}  // namespace corvane::app
