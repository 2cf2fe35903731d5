// `import_delimited`: each data line of a CSV or TSV file becomes a task or an
// issue, titled and typed by the columns whose headers name them, with every
// other non-empty cell as a property named after its column and the line it
// came from as `importRow`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/states.h"
#include "common/sqlite.h"
#include "import_export/tabular_import_run.h"
#include "import_export/tabular_read.h"

namespace corvane::import_export {

// The largest file import_delimited reads: 20 MiB, that size included.
inline constexpr std::uint64_t kMaxDelimitedImportBytes = 20971520;

inline constexpr const char* kDelimitedExtensionText = "only .csv and .tsv files can be imported";
inline constexpr const char* kDelimitedTooLargeText = "file too large (max 20 MB)";
inline constexpr const char* kDefaultImportTitle = "Imported item";

// Each header trimmed of Unicode white space, ASCII letters lower-cased.
std::vector<std::string> lowercase_header_cells(std::span<const std::string_view> headers);
// The first lower-cased header "name", "summary" or "title"; column 0 without one.
std::size_t find_title_column(std::span<const std::string> lowered);
// The first lower-cased header "item type", "type" or "kind", if any.
std::optional<std::size_t> find_type_column(std::span<const std::string> lowered);

// Creates one object per data row (at most kMaxTabularRows) in one
// transaction; see tabular_import_run.h.
ImportResult insert_delimited_rows(sqlite::Connection& conn, const TabularTable& table,
                                   std::size_t title_column, std::optional<std::size_t> type_column,
                                   const std::optional<std::string>& parent_id);

// The command: extension, path gate, size, reading and header checks, then
// the import run. Errors are the texts the page receives. Any thread.
ImportResult import_delimited(const app::AppHandle& app, app::AppState& state, std::string_view path,
                              const std::optional<std::string>& parent_id);

}  // namespace corvane::import_export
