/*
 * Decodes the page's requests for markdown import and opening, hands the arguments to the
 * functions that do the work and sends back the outcome. Each handler declares its targets empty
 * and fills them through one Decoder, rejecting the request before any work starts if a target
 * cannot be filled. The table at the end ties the command names to the handlers.
 */
#include "import_export/markdown_open_commands.h"

#include <optional>
#include <string>

#include "app/invoke.h"
#include "app/states.h"
#include "import_export/markdown_import.h"
#include "import_export/markdown_open.h"

namespace corvane::import_export {

namespace {

void invoke_import_markdown(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string path;
  std::optional<std::string> parent_id;
  // The || chain stops at the first failure, so `state` is dereferenced only after every decode
  // has succeeded.
  if (!d.state("state", state) || !d.arg("path", path) || !d.arg("parentId", parent_id)) {
    return d.reject();
  }
  app::answer(req, import_markdown(app, *state, path, parent_id));
}

void invoke_drain_markdown_opens(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  const app::CallingWindow* window = nullptr;
  app::Pending* pending = nullptr;
  app::AppState* state = nullptr;
  if (!d.window("window", window) || !d.state("pending", pending) || !d.state("state", state)) {
    return d.reject();
  }
  // The drain returns a plain list with no error side, so it is converted and sent directly.
  req.responder->respond(app::to_json(markdown_open::drain_markdown_opens(*window, *pending, *state)));
}

void invoke_reimport_markdown_open(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  const app::CallingWindow* window = nullptr;
  app::Pending* pending = nullptr;
  app::AppState* state = nullptr;
  std::string token;
  if (!d.window("window", window) || !d.state("pending", pending) || !d.state("state", state) ||
      !d.arg("token", token)) {
    return d.reject();
  }
  app::answer(req, markdown_open::reimport_markdown_open(*window, *pending, *state, token));
}

}  // namespace

std::span<const app::CommandEntry> markdown_open_commands() {
  using K = app::CommandKind;
  // Static storage is needed here: the returned span only points at the entries and must outlive
  // the call.
  static constexpr app::CommandEntry kEntries[] = {
      {"import_markdown", K::Sync, &invoke_import_markdown},
      {"drain_markdown_opens", K::Sync, &invoke_drain_markdown_opens},
      {"reimport_markdown_open", K::Sync, &invoke_reimport_markdown_open},
  };
  return kEntries;
}

}  // namespace corvane::import_export
