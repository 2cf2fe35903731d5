/*
 * Stores the rows of an imported file as objects, all of them or none. run_import picks the
 * connection, checked_insert runs the checks on it, and the inserter then begins its transaction
 * through insert_rows. Failures travel back as plain text through ImportResult.
 */
#include "import_export/tabular_import_run.h"

#include <algorithm>

#include "db/database.h"
#include "db/write_wait.h"
#include "objects/store.h"
#include "objects/writer.h"

namespace corvane::import_export {

// The leftmost matching header wins, whatever the order of `words`: headers {"b", "a"} with words
// {"a", "b"} give 0. The comparison is exact, so case must be folded before the call.
std::optional<std::size_t> first_column_of(std::span<const std::string> headers,
                                           std::initializer_list<std::string_view> words) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (std::find(words.begin(), words.end(), headers[i]) != words.end()) {
      return i;
    }
  }
  return std::nullopt;
}

std::string props_text(PropsMap props) {
  json::Object object;
  object.reserve(props.size());
  for (auto& [key, value] : props) {
    object.push_back(key, std::move(value));
  }
  return json::write(json::Value(std::move(object)));
}

ImportResult insert_rows(sqlite::Connection& conn, std::size_t rows, const RowBuilder& build,
                         const std::optional<std::string>& parent_id) {
  // Immediate takes SQLite's write lock here, so a busy database fails before any row is built.
  auto transaction = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!transaction) {
    return std::unexpected(transaction.error().to_string());
  }
  std::optional<std::string_view> parent;
  if (parent_id) {
    parent = *parent_id;
  }
  // Leaving early drops the guard, which rolls the transaction back.
  std::vector<objects::Object> created;
  created.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    auto row = build(i);
    if (!row) {
      return std::unexpected(std::move(row.error()));
    }
    auto object = objects::create_object(conn, row->type, row->title, std::nullopt, row->props, parent);
    if (!object) {
      return std::unexpected(object.error().to_string());
    }
    created.push_back(std::move(*object));
  }
  // COMMIT can fail too; `created` is then dropped, as its objects were not stored.
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error().to_string());
  }
  return created;
}

namespace {

ImportResult checked_insert(sqlite::Connection& conn, const std::optional<std::string>& parent_id,
                            const PreCheck& before, const Inserter& insert) {
  if (parent_id) {
    if (auto exists = objects::ensure_object_exists(conn, *parent_id); !exists) {
      return std::unexpected(std::move(exists.error()));
    }
  }
  // An empty std::function would throw when called.
  if (before) {
    if (auto checked = before(conn); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  return insert(conn);
}

}  // namespace

ImportResult run_import(app::AppState& state, const std::optional<std::string>& parent_id,
                        const PreCheck& before, const Inserter& insert) {
  auto writer = objects::open_writer(state);
  if (!writer) {
    return std::unexpected(writer.error().to_string());
  }
  // A null writer is a success that asks for the shared connection; `held` keeps the lock until
  // the insert has returned.
  if (*writer == nullptr) {
    auto held = state.db.lock();
    return checked_insert(**held, parent_id, before, insert);
  }
  // Started before the checks, so their waits draw on the same time-out as the insert's.
  auto wait = db::WriteWait::start(**writer, db::kWorkspaceBusyTimeoutMs);
  if (!wait) {
    return std::unexpected(wait.error().to_string());
  }
  return checked_insert(**writer, parent_id, before, insert);
}

}  // namespace corvane::import_export
