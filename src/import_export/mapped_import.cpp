/*
 * Turns the rows of a tabular file into objects of one caller-chosen type, following a column
 * mapping that arrives as JSON. Decoding the mapping is a separate step that stops at the first
 * malformed entry, so the import itself works on typed entries. The import reads the file before
 * it touches the database, then hands a row builder and a type check to the shared import runner,
 * which supplies the connection through callbacks. Those callbacks borrow the local table and the
 * caller's mapping, so they must not outlive the call.
 */
#include "import_export/mapped_import.h"

#include <fmt/format.h>

#include "common/text.h"
#include "import_export/tabular_read.h"
#include "objects/types.h"

namespace corvane::import_export {

namespace {

constexpr std::string_view kEntryName = "struct ImportColumnMapping";
constexpr std::string_view kEntryArrayShape = "struct ImportColumnMapping with 2 elements";
constexpr std::string_view kIndexKind = "usize";
constexpr std::string_view kSourceIndexKey = "source_index";
constexpr std::string_view kTargetKey = "target";

// A negative number is reported as a bad value, while a string or null is reported as a bad type.
std::expected<std::uint64_t, json::Error> decode_index(const json::Value& v) {
  if (v.kind() == json::Kind::Int) {
    if (v.as_int() < 0) return std::unexpected(json::invalid_value(v, kIndexKind));
    return static_cast<std::uint64_t>(v.as_int());
  }
  if (v.kind() == json::Kind::UInt) return v.as_uint();
  return std::unexpected(json::invalid_type(v, kIndexKind));
}

std::expected<std::string, json::Error> decode_target(const json::Value& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
  return v.as_string();
}

// The array form is checked from left to right, and that order decides which error comes out: []
// fails on length 0, ["x"] on the type of its index, [3] on length 1, and [3, "name", 1] on having
// too many elements.
std::expected<ImportColumnMapping, json::Error> decode_entry(const json::Value& v) {
  ImportColumnMapping out;
  if (v.is_array()) {
    const json::Array& items = v.as_array();
    if (items.empty()) return std::unexpected(json::invalid_length(0, kEntryArrayShape));
    auto index = decode_index(items[0]);
    if (!index) return std::unexpected(index.error());
    if (items.size() < 2) return std::unexpected(json::invalid_length(1, kEntryArrayShape));
    auto target = decode_target(items[1]);
    if (!target) return std::unexpected(target.error());
    if (items.size() > 2) {
      return std::unexpected(json::invalid_length(items.size(), "fewer elements in array"));
    }
    return ImportColumnMapping{*index, std::move(*target)};
  }
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, kEntryName));
  bool has_index = false;
  bool has_target = false;
  for (const auto& [key, member] : v.as_object()) {
    if (key == kSourceIndexKey) {
      // A repeated key is an error instead of the last one winning, so an entry cannot carry two
      // conflicting positions.
      if (has_index) return std::unexpected(json::duplicate_field(kSourceIndexKey));
      auto index = decode_index(member);
      if (!index) return std::unexpected(index.error());
      out.source_index = *index;
      has_index = true;
    } else if (key == kTargetKey) {
      if (has_target) return std::unexpected(json::duplicate_field(kTargetKey));
      auto target = decode_target(member);
      if (!target) return std::unexpected(target.error());
      out.target = std::move(*target);
      has_target = true;
    }
  }
  if (!has_index) return std::unexpected(json::missing_field(kSourceIndexKey));
  if (!has_target) return std::unexpected(json::missing_field(kTargetKey));
  return out;
}

// The trimmed cell at `index`, or none when the row is shorter or the cell blank.
std::optional<std::string_view> trimmed_cell(std::span<const std::string_view> row, std::uint64_t index) {
  // The full 64-bit index is compared before the cast, so a huge index counts as a missing cell
  // and is not cut down to a valid position.
  if (index >= row.size()) return std::nullopt;
  std::string_view cell = common::trim(row[static_cast<std::size_t>(index)]);
  if (cell.empty()) return std::nullopt;
  return cell;
}

}  // namespace

std::expected<ColumnMappings, json::Error> ColumnMappings::from_json(const json::Value& value) {
  if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
  ColumnMappings out;
  out.entries.reserve(value.as_array().size());
  for (const json::Value& element : value.as_array()) {
    auto entry = decode_entry(element);
    if (!entry) return std::unexpected(entry.error());
    out.entries.push_back(std::move(*entry));
  }
  return out;
}

ImportResult import_mapped_tabular(const app::AppHandle& app, app::AppState& state, std::string_view path,
                                   const std::optional<std::string>& parent_id,
                                   const std::string& object_type,
                                   const std::vector<ImportColumnMapping>& mapping) {
  auto table = read_linked_table(app, path);
  if (!table) {
    return std::unexpected(std::move(table.error()));
  }
  // The first title entry wins. Later ones are still skipped in the property loop, so their
  // columns go nowhere.
  const ImportColumnMapping* title_entry = nullptr;
  for (const ImportColumnMapping& entry : mapping) {
    if (entry.target == kTitleTarget) {
      title_entry = &entry;
      break;
    }
  }
  const bool with_status = object_type == "task" || object_type == "issue";
  const RowBuilder build = [&](std::size_t i) -> std::expected<ImportedRow, std::string> {
    const auto row = table->row(i);
    ImportedRow out;
    out.type = object_type;
    std::optional<std::string_view> title =
        title_entry != nullptr ? trimmed_cell(row, title_entry->source_index) : std::nullopt;
    // A missing or blank title cell falls back to a title numbered from 1 over the data rows, so
    // row index 0 gives "Imported item 1".
    out.title = title ? std::string(*title) : fmt::format(kMappedDefaultTitle, i + 1);
    PropsMap props;
    // This and the status are set before the mapped columns, so a mapping entry that targets
    // "importRow" or "status" replaces the default.
    props.emplace("importRow", json::Value(static_cast<std::int64_t>(i) + kFirstDataRecord));
    if (with_status) {
      props.emplace("status", json::Value("triage"));
    }
    for (const ImportColumnMapping& entry : mapping) {
      if (entry.target == kSkipTarget || entry.target == kTitleTarget) {
        continue;
      }
      // Blank cells are not stored. When two entries share a target, the last non-blank cell wins:
      // "Open" followed by "" keeps "Open".
      if (auto cell = trimmed_cell(row, entry.source_index)) {
        props.insert_or_assign(entry.target, json::Value(*cell));
      }
    }
    out.props = props_text(std::move(props));
    return out;
  };
  const PreCheck type_known = [&](sqlite::Connection& conn) {
    return objects::ensure_type_exists(conn, object_type);
  };
  return run_import(state, parent_id, type_known, [&](sqlite::Connection& conn) {
    return insert_rows(conn, table->row_count(), build, parent_id);
  });
}

}  // namespace corvane::import_export
