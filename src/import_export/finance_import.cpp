/*
 * Turns a table of costs and hours into database rows. import_finance_file reads the whole table
 * first and then calls insert_finance_rows inside run_import, which supplies the connection. There
 * the column roles are worked out once from the normalised headers, and insert_rows gets a builder
 * that makes one row from one record or returns a refusal text.
 */
#include "import_export/finance_import.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "common/decimal.h"
#include "common/text.h"

namespace corvane::import_export {

namespace {

constexpr std::string_view kFinancialEntry = "financial_entry";
constexpr std::string_view kTimeEntry = "time_entry";
constexpr std::string_view kFinanceStem = "Finance entry";
constexpr std::string_view kTimeStem = "Time entry";

enum class Stored { Number, Boolean, Text };

// How a column is stored: its props key, its kind and, for numbers, the
// words of its refusal ("invalid {words} in row {n}").
struct ColumnRule {
  std::string key;
  Stored stored = Stored::Text;
  std::string_view refusal_words;
};

// Matches exactly, so headers must be normalised first: "Cost Rate" arrives as "cost_rate" and is
// stored under "costRate". A header not listed here keeps its normalised form as the key and its
// values as text.
ColumnRule rule_of(const std::string& header) {
  if (header == "hours") return {"hours", Stored::Number, "hours"};
  if (header == "amount") return {"amount", Stored::Number, "amount"};
  if (header == "cost_rate") return {"costRate", Stored::Number, "cost rate"};
  if (header == "billable_rate") return {"billableRate", Stored::Number, "billable rate"};
  if (header == "billable") return {"billable", Stored::Boolean, {}};
  return {header, Stored::Text, {}};
}

std::string refusal(std::string_view words, std::size_t record) {
  return fmt::format("invalid {} in row {}", words, record);
}

// Any other word, such as "no" or "maybe", counts as false; a billable cell is never refused.
bool is_billable_word(std::string_view value) {
  const std::string lowered = common::to_lower(value);
  return lowered == "1" || lowered == "yes" || lowered == "true";
}

}  // namespace

std::vector<std::string> normalize_finance_headers(std::span<const std::string_view> headers) {
  std::vector<std::string> out;
  out.reserve(headers.size());
  for (std::string_view header : headers) {
    // Trimming comes before the replacement, so outer spaces do not turn into underscores: " Cost
    // Rate " becomes "cost_rate".
    std::string normalized = common::ascii_lower(common::trim(header));
    std::replace(normalized.begin(), normalized.end(), ' ', '_');
    out.push_back(std::move(normalized));
  }
  return out;
}

TableResult read_finance_table(const std::filesystem::path& path) {
  return read_tabular_file(path, kFinanceReadOptions);
}

ImportResult insert_finance_rows(sqlite::Connection& conn, const TabularTable& table,
                                 const std::string& parent_id) {
  const std::vector<std::string> headers = normalize_finance_headers(table.headers());
  const bool amount_present = std::find(headers.begin(), headers.end(), "amount") != headers.end();
  const std::optional<std::size_t> record_type_column = first_column_of(headers, {"record_type"});
  const std::optional<std::size_t> title_column = first_column_of(headers, {"name", "description", "title"});
  std::vector<ColumnRule> rules;
  rules.reserve(headers.size());
  // One rule per header in the same order, so the rule index is also the column index.
  for (const std::string& header : headers) {
    rules.push_back(rule_of(header));
  }

  const RowBuilder build = [&](std::size_t i) -> std::expected<ImportedRow, std::string> {
    const auto row = table.row(i);
    // Refusals count records from kFirstDataRecord, while the default titles below count from 1.
    const std::size_t record = i + static_cast<std::size_t>(kFirstDataRecord);
    // A row can be shorter than the header, hence the size test. Without the column, or with any
    // other value, the record is a financial entry.
    const bool time_entry = record_type_column && *record_type_column < row.size() &&
                            common::to_lower(common::trim(row[*record_type_column])) == kTimeEntry;
    ImportedRow out;
    out.type = time_entry ? kTimeEntry : kFinancialEntry;
    // A title of nothing but white space counts as missing, yet a real one is stored untrimmed.
    // The third row without a title becomes "Finance entry 3" or "Time entry 3".
    if (title_column && *title_column < row.size() && !common::trim(row[*title_column]).empty()) {
      out.title = row[*title_column];
    } else {
      out.title = fmt::format("{} {}", time_entry ? kTimeStem : kFinanceStem, i + 1);
    }
    PropsMap props;
    for (std::size_t j = 0; j < rules.size() && j < row.size(); ++j) {
      // An empty optional equals no index, so nothing is skipped for a column the table lacks.
      if (j == title_column || j == record_type_column) {
        continue;
      }
      const std::string_view value = common::trim(row[j]);
      // Blank cells leave no key, so the required-value checks and the defaults below treat them
      // as absent.
      if (value.empty()) {
        continue;
      }
      const ColumnRule& rule = rules[j];
      switch (rule.stored) {
        case Stored::Number: {
          std::string decimal(value);
          // A comma is taken as the decimal sign: "12,50" is read as 12.5.
          std::replace(decimal.begin(), decimal.end(), ',', '.');
          const std::optional<double> number = common::parse_finite_decimal(decimal);
          if (!number) {
            return std::unexpected(refusal(rule.refusal_words, record));
          }
          // If two columns share a key, the later one that is not blank wins.
          props.insert_or_assign(rule.key, json::Value(*number));
          break;
        }
        case Stored::Boolean:
          props.insert_or_assign(rule.key, json::Value(is_billable_word(value)));
          break;
        case Stored::Text:
          props.insert_or_assign(rule.key, json::Value(value));
          break;
      }
    }
    if (time_entry) {
      if (!props.contains("hours")) {
        return std::unexpected(refusal("hours", record));
      }
    } else {
      if (!amount_present || !props.contains("amount")) {
        return std::unexpected(refusal("amount", record));
      }
      // Runs after the columns are stored and fills only missing keys, so values from the table
      // take precedence.
      props.try_emplace("kind", json::Value("cost"));
      props.try_emplace("status", json::Value("planned"));
    }
    out.props = props_text(std::move(props));
    return out;
  };
  // Rows past kMaxTabularRows are left out without an error.
  return insert_rows(conn, std::min(table.row_count(), kMaxTabularRows), build, parent_id);
}

ImportResult import_finance_file(const app::AppHandle& app, app::AppState& state, std::string_view path,
                                 const std::string& parent_id) {
  // Reading comes before run_import, so a file that cannot be read is refused before any import
  // work starts. The callback uses the table by reference.
  auto table = read_linked_table(app, path, kFinanceReadOptions);
  if (!table) {
    return std::unexpected(std::move(table.error()));
  }
  return run_import(state, parent_id, {}, [&](sqlite::Connection& conn) {
    return insert_finance_rows(conn, *table, parent_id);
  });
}

}  // namespace corvane::import_export
