/*
 * Connects the export commands to the functions that do the work. An adapter reads its arguments
 * by name through a Decoder, rejects the request if one cannot be read, and otherwise answers with
 * the result of the call. save_export_binary_as differs: its answer comes from a callback,
 * possibly after the adapter has returned.
 */
#include "import_export/export_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/invoke.h"
#include "import_export/export_files.h"
#include "import_export/xlsx_writer.h"

namespace corvane::import_export {

namespace {

void invoke_write_export(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string filename;
  std::string content;
  // Evaluation stops at the first argument that fails, so reject() runs with the decoder as that
  // failure left it.
  if (!d.arg("filename", filename) || !d.arg("content", content)) {
    return d.reject();
  }
  app::answer(req, write_export(app, filename, content));
}

void invoke_save_export_binary(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string filename;
  std::string data;
  if (!d.arg("filename", filename) || !d.arg("dataBase64", data)) {
    return d.reject();
  }
  app::answer(req, save_export_binary(app, filename, data));
}

void invoke_save_export_binary_as(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  std::string filename;
  std::string data;
  // The dialogs pointer is null until d.state fills it, so it may be dereferenced only once this
  // check has passed.
  if (!d.state("app", dialogs) || !d.arg("filename", filename) || !d.arg("dataBase64", data)) {
    return d.reject();
  }
  // The request ends with this adapter; the responder outlives it and answers
  // when the dialog has closed and the bytes are written.
  save_export_binary_as(app, *dialogs, filename, data,
                        [responder = req.responder](TextResult<std::optional<std::string>> result) {
                          if (!result) {
                            responder->respond(std::unexpected(std::move(result.error())));
                          } else {
                            // A cancelled dialog also ends up here, as an empty optional: it is a
                            // result, not an error.
                            responder->respond(app::to_json(*result));
                          }
                        });
}

void invoke_write_xlsx(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string filename;
  std::vector<std::string> headers;
  SheetRows rows;
  if (!d.arg("filename", filename) || !d.arg("headers", headers) || !d.arg("rows", rows)) {
    return d.reject();
  }
  app::answer(req, write_xlsx(app, filename, headers, rows.rows));
}

}  // namespace

std::span<const app::CommandEntry> export_commands() {
  using K = app::CommandKind;
  // Static storage is required because the returned span refers to this array after the function
  // has returned.
  static constexpr app::CommandEntry kEntries[] = {
      {"write_export", K::Sync, &invoke_write_export},
      {"save_export_binary", K::Sync, &invoke_save_export_binary},
      {"save_export_binary_as", K::Async, &invoke_save_export_binary_as},
      {"write_xlsx", K::Sync, &invoke_write_xlsx},
  };
  return kEntries;
}

}  // namespace corvane::import_export
