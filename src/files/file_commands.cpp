/*
 * Connects the page's linked-file, picker, data-source and content-index commands to the functions
 * that do the work. An adapter first decodes what it needs and rejects the request if that fails,
 * then answers with the result or an error text. Those that use the database lock it only after
 * decoding. The pickers differ: the dialog's outcome reaches the page through a callback instead
 * of the adapter's own answer.
 */
#include "files/file_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "app/invoke.h"
#include "app/states.h"
#include "common/text.h"
#include "files/content_index.h"
#include "files/data_sources.h"
#include "files/dir_tree.h"
#include "files/pickers.h"

namespace corvane::files {

namespace {

// Turns a database error into the text the page receives and moves a success through unchanged.
// The upsert adapter does without it and passes its result on as it comes.
template <class T>
app::CommandResult<T> text_result(sqlite::Result<T>&& result) {
  if (!result) {
    return std::unexpected(result.error().to_string());
  }
  return std::move(*result);
}

void invoke_read_dir_tree(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string path;
  std::optional<std::uint32_t> max_depth;
  if (!d.arg("path", path) || !d.arg("maxDepth", max_depth)) {
    return d.reject();
  }
  // An absent depth is passed on as absent: the default and the cap belong to read_dir_tree.
  app::answer(req, read_dir_tree(app, path, max_depth));
}

void invoke_read_file_preview(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string path;
  std::optional<std::uint64_t> max_bytes;
  if (!d.arg("path", path) || !d.arg("maxBytes", max_bytes)) {
    return d.reject();
  }
  app::answer(req, read_file_preview(app, path, max_bytes));
}

// The request ends with the adapter; the responder outlives it and answers
// when the dialog has closed and the choice is recorded.
PickDone respond_with(const app::Request& req) {
  // Copied out of `req` by value, since a captured reference would dangle once the request is
  // gone.
  return [responder = req.responder](PickResult result) {
    if (!result) {
      responder->respond(std::unexpected(std::move(result.error())));
    } else {
      responder->respond(app::to_json(*result));
    }
  };
}

// pick_file and pick_folder: the dialog's service is injected with the app.
template <void (*Pick)(app::AppHandle&, app::Dialogs&, PickDone)>
void invoke_pick(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  if (!d.state("app", dialogs)) {
    return d.reject();
  }
  Pick(app, *dialogs, respond_with(req));
}

void invoke_list_data_sources(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) {
    return d.reject();
  }
  // Held until the adapter returns, so both the query and the answer happen under the lock.
  auto conn = state->db.lock();
  app::answer(req, text_result(list_data_sources(**conn)));
}

void invoke_upsert_data_source(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::optional<std::string> id;
  std::string name;
  std::string definition;
  if (!d.state("state", state) || !d.arg("id", id) || !d.arg("name", name) || !d.arg("definition", definition)) {
    return d.reject();
  }
  // Refused before the lock is taken.
  if (common::trim(name).empty()) {
    // Trimming serves the test only: a name of two spaces is refused, while " a " is passed on
    // with its spaces. The result type is spelled out because a bare error does not say which
    // success type it stands for.
    return app::answer(req, app::CommandResult<DataSource>(std::unexpected(std::string(kEmptyDataSourceNameText))));
  }
  auto conn = state->db.lock();
  app::answer(req, upsert_data_source(**conn, id, name, definition));
}

void invoke_delete_data_source(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string id;
  if (!d.state("state", state) || !d.arg("id", id)) {
    return d.reject();
  }
  auto conn = state->db.lock();
  app::answer(req, text_result(delete_data_source(**conn, id)));
}

void invoke_query_content_index(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  ContentIndexQuery query;
  // The fields are filled in place from left to right; a failure midway leaves the query partly
  // filled, and it is then dropped unused.
  if (!d.state("state", state) || !d.arg("kind", query.kind) || !d.arg("value", query.value) ||
      !d.arg("objectId", query.object_id) || !d.arg("objectIds", query.object_ids) ||
      !d.arg("checked", query.checked) || !d.arg("limit", query.limit) || !d.arg("offset", query.offset)) {
    return d.reject();
  }
  auto conn = state->db.lock();
  app::answer(req, text_result(query_content_index_json(**conn, query)));
}

}  // namespace

std::span<const app::CommandEntry> file_commands() {
  using K = app::CommandKind;
  // Static storage keeps the returned span valid. The two picker entries are instantiations of one
  // template, each with its function fixed at compile time, so they still fit the table's plain
  // function pointer.
  static constexpr app::CommandEntry kEntries[] = {
      {"read_dir_tree", K::Sync, &invoke_read_dir_tree},
      {"read_file_preview", K::Async, &invoke_read_file_preview},
      {"pick_file", K::Async, &invoke_pick<pick_file>},
      {"pick_folder", K::Async, &invoke_pick<pick_folder>},
      {"list_data_sources", K::Sync, &invoke_list_data_sources},
      {"upsert_data_source", K::Sync, &invoke_upsert_data_source},
      {"delete_data_source", K::Sync, &invoke_delete_data_source},
      {"query_content_index", K::Sync, &invoke_query_content_index},
  };
  return kEntries;
}

}  // namespace corvane::files
