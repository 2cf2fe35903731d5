#include "import_export/tabular_commands.h"

#include <cstddef>
#include <optional>
#include <string>

#include "app/invoke.h"
#include "app/states.h"
#include "common/json.h"
#include "import_export/delimited_import.h"
#include "import_export/finance_import.h"
#include "import_export/mapped_import.h"
#include "import_export/tabular_read.h"

namespace corvane::import_export {

namespace {

// Answers the created objects as JSON text written here, on the command pool,
// so that the window's thread only hands the text over: 10,000 objects make
// megabytes of it.
void answer_written(app::Request& req, ImportResult result) {
  if (!result) {
    return req.responder->respond(std::unexpected(std::move(result.error())));
  }
  std::string out = "[";
  for (std::size_t i = 0; i < result->size(); ++i) {
    if (i > 0) {
      out.push_back(',');
    }
    out.append(objects::serialize_object((*result)[i]));
  }
  out.push_back(']');
  req.responder->respond(json::Value(json::Text{std::move(out)}));
}

void invoke_preview_tabular(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string path;
  if (!d.arg("path", path)) {
    return d.reject();
  }
  app::answer(req, preview_tabular(app, path));
}

void invoke_import_delimited(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string path;
  std::optional<std::string> parent_id;
  if (!d.state("state", state) || !d.arg("path", path) || !d.arg("parentId", parent_id)) {
    return d.reject();
  }
  answer_written(req, import_delimited(app, *state, path, parent_id));
}

void invoke_import_mapped_tabular(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string path;
  std::optional<std::string> parent_id;
  std::string object_type;
  ColumnMappings mapping;
  if (!d.state("state", state) || !d.arg("path", path) || !d.arg("parentId", parent_id) ||
      !d.arg("objectType", object_type) || !d.arg("mapping", mapping)) {
    return d.reject();
  }
  answer_written(req, import_mapped_tabular(app, *state, path, parent_id, object_type, mapping.entries));
}

void invoke_import_finance_file(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string path;
  std::string parent_id;
  if (!d.state("state", state) || !d.arg("path", path) || !d.arg("parentId", parent_id)) {
    return d.reject();
  }
  answer_written(req, import_finance_file(app, *state, path, parent_id));
}

}  // namespace

std::span<const app::CommandEntry> tabular_commands() {
  using K = app::CommandKind;
  // Reading a file of up to 50 MB (a workbook may inflate to 1 GiB) takes
  // long: these run on the command pool so that the thread answering
  // commands stays free. The imports write on a connection of their own and
  // hold the AppState lock only to open it.
  static constexpr app::CommandEntry kEntries[] = {
      {"preview_tabular", K::Async, &invoke_preview_tabular},
      {"import_delimited", K::Async, &invoke_import_delimited},
      {"import_mapped_tabular", K::Async, &invoke_import_mapped_tabular},
      {"import_finance_file", K::Async, &invoke_import_finance_file},
  };
  return kEntries;
}

}  // namespace corvane::import_export
