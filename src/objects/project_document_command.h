// The `project_document` command: an object's content as a flat list of
// typed blocks (the conversion is import_export::project_document).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/request.h"
#include "app/states.h"
#include "import_export/project_document.h"

namespace corvane::objects {

// Locks AppState and answers the blocks of the object's content; an empty list
// when no object has the id (its type, archive and trash state do not matter),
// or the database error's text.
std::expected<std::vector<import_export::ProjectDocumentBlock>, std::string> project_document(
    app::AppState& state, const std::string& object_id);

// Decodes `state` and `objectId`, runs project_document and answers.
void invoke_project_document(app::AppHandle& app, app::Request& req);

}  // namespace corvane::objects
