/*
 * Imports a CSV or TSV file as objects. import_delimited checks the name, the path gate, the
 * file's text and the column count in turn, and the first failure returns its error before the
 * import run starts. Title and type columns are picked by index from lower-cased headers, while
 * property names come from the original ones. insert_delimited_rows then hands insert_rows a
 * builder that makes one object from a row index.
 */
#include "import_export/delimited_import.h"

#include <algorithm>

#include "common/text.h"
#include "files/path_gate.h"
#include "import_export/file_extension.h"

namespace corvane::import_export {

namespace {

constexpr std::string_view kTask = "task";
constexpr std::string_view kIssue = "issue";
constexpr std::string_view kTriage = "triage";
// " Due Date " becomes "Due_Date": case is kept and inner spaces are replaced, so different
// headers can give the same key.
std::string property_key(std::string_view header) {
  std::string key(common::trim(header));
  std::replace(key.begin(), key.end(), ' ', '_');
  return key;
}

}  // namespace

std::vector<std::string> lowercase_header_cells(std::span<const std::string_view> headers) {
  std::vector<std::string> out;
  out.reserve(headers.size());
  for (std::string_view header : headers) {
    out.push_back(common::ascii_lower(common::trim(header)));
  }
  return out;
}

std::size_t find_title_column(std::span<const std::string> lowered) {
  return first_column_of(lowered, {"name", "summary", "title"}).value_or(0);
}

std::optional<std::size_t> find_type_column(std::span<const std::string> lowered) {
  return first_column_of(lowered, {"item type", "type", "kind"});
}

ImportResult insert_delimited_rows(sqlite::Connection& conn, const TabularTable& table,
                                   std::size_t title_column, std::optional<std::size_t> type_column,
                                   const std::optional<std::string>& parent_id) {
  const auto headers = table.headers();
  std::vector<std::string> keys;
  keys.reserve(headers.size());
  for (std::string_view header : headers) {
    keys.push_back(property_key(header));
  }
  const RowBuilder build = [&](std::size_t i) -> std::expected<ImportedRow, std::string> {
    const auto row = table.row(i);
    ImportedRow out;
    // A row may be shorter than the header; a missing title cell is treated like a blank one and
    // gets the default title.
    std::string_view title = title_column < row.size() ? common::trim(row[title_column]) : "";
    out.title = title.empty() ? kDefaultImportTitle : std::string(title);
    out.type = kTask;
    // "Issue" and "ISSUE" both match; other text, a short row or no type column leaves the object
    // a task.
    if (type_column && *type_column < row.size() && common::ascii_lower(row[*type_column]) == kIssue) {
      out.type = kIssue;
    }
    PropsMap props;
    // Set before the cells are read, so a column whose key is "status" or "importRow" replaces the
    // value given here.
    props.emplace("status", json::Value(kTriage));
    props.emplace("importRow", json::Value(static_cast<std::int64_t>(i) + kFirstDataRecord));
    // Both bounds matter: cells beyond the last header have no key, and short rows end early.
    for (std::size_t j = 0; j < keys.size() && j < row.size(); ++j) {
      // An empty type_column equals no index, so without a type column nothing is skipped for it.
      if (j == title_column || j == type_column || row[j].empty()) {
        continue;
      }
      // When two columns share a key, the rightmost non-empty cell wins.
      props.insert_or_assign(keys[j], json::Value(row[j]));
    }
    out.props = props_text(std::move(props));
    return out;
  };
  return insert_rows(conn, std::min(table.row_count(), kMaxTabularRows), build, parent_id);
}

ImportResult import_delimited(const app::AppHandle& app, app::AppState& state, std::string_view path,
                              const std::optional<std::string>& parent_id) {
  const auto extension = lowered_extension(path);
  if (!extension || (*extension != "csv" && *extension != "tsv")) {
    return std::unexpected(std::string(kDelimitedExtensionText));
  }
  auto canonical = files::require_linked_file(app, path);
  if (!canonical) {
    return std::unexpected(std::move(canonical.error()));
  }
  // Reads the path the gate returned, not the one the caller passed.
  auto text = read_utf8_file(*canonical, kMaxDelimitedImportBytes, kDelimitedTooLargeText);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  // The name the caller gave decides the delimiter, as it decided the refusal above.
  auto table = delimited_table(std::move(*text), *extension == "tsv" ? kTabDelimiter : kCommaDelimiter);
  if (!table) {
    return std::unexpected(std::move(table.error()));
  }
  if (auto checked = check_column_count(*table); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const auto lowered = lowercase_header_cells(table->headers());
  const std::size_t title_column = find_title_column(lowered);
  const std::optional<std::size_t> type_column = find_type_column(lowered);

  return run_import(state, parent_id, {}, [&](sqlite::Connection& conn) {
    return insert_delimited_rows(conn, *table, title_column, type_column, parent_id);
  });
}

}  // namespace corvane::import_export
