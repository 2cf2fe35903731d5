/*
 * Adapts the granted-folder calls to command requests: each handler calls the path gate and
 * answers through the request, and a table ties the command names to the handlers.
 */
#include "files/path_gate_commands.h"

#include <string>

#include "app/invoke.h"
#include "files/path_gate.h"

namespace corvane::files {

void invoke_list_granted_folders(app::AppHandle& app, app::Request& req) {
  req.responder->respond(app::to_json(list_granted_folders(app)));
}

void invoke_revoke_granted_folder(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string path;
  if (!d.arg("path", path)) {
    return d.reject();
  }
  app::answer(req, revoke_granted_folder(app, path));
}

std::span<const app::CommandEntry> path_gate_commands() {
  using K = app::CommandKind;
  // Static storage keeps the returned span valid after the function returns.
  static constexpr app::CommandEntry kEntries[] = {
      {"list_granted_folders", K::Sync, &invoke_list_granted_folders},
      {"revoke_granted_folder", K::Sync, &invoke_revoke_granted_folder},
  };
  return kEntries;
}

}  // namespace corvane::files
