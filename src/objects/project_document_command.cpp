/*
 * Reads an object under the state's lock and converts its content to blocks before that lock is
 * released; the adapter below only decodes and answers.
 */
#include "objects/project_document_command.h"

#include "app/invoke.h"
#include "objects/object.h"

namespace corvane::objects {

std::expected<std::vector<import_export::ProjectDocumentBlock>, std::string> project_document(
    app::AppState& state, const std::string& object_id) {
  auto conn = state.db.lock();
  auto object = get_object(**conn, object_id);
  if (!object) return std::unexpected(object.error().to_string());
  // A failed query was an error above; a lookup that merely finds no row ends here as a success.
  if (!*object) return std::vector<import_export::ProjectDocumentBlock>{};
  return import_export::project_document((*object)->content);
}

void invoke_project_document(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string object_id;
  if (!d.state("state", state) || !d.arg("objectId", object_id)) return d.reject();
  app::answer(req, project_document(*state, object_id));
}

}  // namespace corvane::objects
