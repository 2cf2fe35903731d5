// The run shared by the tabular imports: the file is read before any
// database work; then, on a connection of its own to the workspace file (so
// that the window's commands go on meanwhile), the parent is checked and one
// BEGIN IMMEDIATE transaction creates an object per data row. The first
// refusal or failure rolls the whole file back; otherwise the objects appear
// together at COMMIT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/states.h"
#include "common/json.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::import_export {

// Texts and `importRow` number data rows as records with the header as 1, so
// data row i is record i + 2.
inline constexpr std::int64_t kFirstDataRecord = 2;

// The index of the first of `headers` equal to one of `words`, if any.
std::optional<std::size_t> first_column_of(std::span<const std::string> headers,
                                           std::initializer_list<std::string_view> words);

// What one data row becomes; props as compact JSON with sorted keys.
struct ImportedRow {
  std::string type;
  std::string title;
  std::string props;
};

// Builds the object of the data row at `index`, or refuses the row with the
// text the import answers.
using RowBuilder = std::function<std::expected<ImportedRow, std::string>(std::size_t index)>;

using ImportResult = std::expected<std::vector<objects::Object>, std::string>;

// Props collected by key; a later value under a key replaces the earlier one.
// Keys iterate in ascending byte order.
using PropsMap = std::map<std::string, json::Value, std::less<>>;

// The props as compact JSON, keys in ascending byte order.
std::string props_text(PropsMap props);

// BEGIN IMMEDIATE, then `build` and objects::create_object (no content, the
// built props, `parent_id`) for rows 0 to `rows` - 1, then COMMIT. Answers the
// created objects in row order, or the first refusal or database error text,
// after which nothing of the call remains. REQUIRES: no open transaction.
ImportResult insert_rows(sqlite::Connection& conn, std::size_t rows, const RowBuilder& build,
                         const std::optional<std::string>& parent_id);

// A check run under the lock, before the transaction.
using PreCheck = std::function<std::expected<void, std::string>(sqlite::Connection& conn)>;

// The transaction part of an import (insert_rows with the import's rows).
using Inserter = std::function<ImportResult(sqlite::Connection& conn)>;

// Checks that `parent_id` names an object ("object not found: {id}" or a
// database error text), runs `before` when given, then `insert`: on a
// connection of its own to the workspace file, every wait for the file within
// the workspace busy time-out in total ("database is locked" once it is
// spent, with nothing written), holding AppState's lock only to open it; on
// the workspace connection under AppState's lock (a poisoned lock is taken
// all the same) when the workspace has no file a second connection could
// open (objects::open_writer).
ImportResult run_import(app::AppState& state, const std::optional<std::string>& parent_id,
                        const PreCheck& before, const Inserter& insert);

}  // namespace corvane::import_export
