// `import_finance_file`: a finance or time-tracking export (CSV, TSV or a
// workbook) becomes `financial_entry` and `time_entry` objects under a parent.
// Columns are recognised by normalised header; money and hour columns are
// stored as numbers (a decimal comma accepted), the billable flag as a
// boolean, everything else as text. The first bad row cancels the import.
#pragma once

#include <expected>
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

inline constexpr const char* kFinanceFormatsText =
    "supported finance formats: CSV, TSV, XLSX, XLS, XLSB and ODS";

// Each header trimmed of Unicode white space, ASCII letters lower-cased and
// each ASCII space turned into "_" ("Cost Rate" gives "cost_rate").
std::vector<std::string> normalize_finance_headers(std::span<const std::string_view> headers);

// Reading differs from read_tabular_file in the unsupported-format text and
// the missing column-count rule.
inline constexpr TabularReadOptions kFinanceReadOptions{.unsupported_text = kFinanceFormatsText,
                                                       .check_column_count = false};

// Reads the file as read_tabular_file does, with the finance formats text and
// without the column-count rule.
TableResult read_finance_table(const std::filesystem::path& path);

// Creates one entry per data row (at most kMaxTabularRows) in one
// transaction. Refusals: "invalid hours in row {n}", "invalid amount in row
// {n}", "invalid cost rate in row {n}", "invalid billable rate in row {n}",
// n being the row's record number with the header as 1. Numbers are finite
// decimal literals after every "," became "."; "inf", "nan" and literals
// that overflow are refused like any other text.
ImportResult insert_finance_rows(sqlite::Connection& conn, const TabularTable& table,
                                 const std::string& parent_id);

// The command: path gate, read_finance_table, then under the lock the parent
// check and insert_finance_rows. Any thread.
ImportResult import_finance_file(const app::AppHandle& app, app::AppState& state, std::string_view path,
                                 const std::string& parent_id);

}  // namespace corvane::import_export
