// `import_mapped_tabular`: any file read_tabular_file accepts becomes objects
// of one type the caller names, each mapping entry sending a source column to
// the title, to a property, or nowhere.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/states.h"
#include "common/json.h"
#include "import_export/tabular_import_run.h"

namespace corvane::import_export {

inline constexpr std::string_view kTitleTarget = "__title";
inline constexpr std::string_view kSkipTarget = "__skip";
inline constexpr const char* kMappedDefaultTitle = "Imported item {}";

// One entry of the `mapping` argument.
struct ImportColumnMapping {
  std::uint64_t source_index = 0;  // column position in each data row, from 0
  std::string target;              // "__title", "__skip" or a props key
};

// The `mapping` argument: a JSON array whose entries are objects with the keys
// `source_index` (a non-negative integer) and `target` (a string), other keys
// ignored, or two-element arrays [source_index, target].
struct ColumnMappings {
  std::vector<ImportColumnMapping> entries;
  static std::expected<ColumnMappings, json::Error> from_json(const json::Value& value);
};

// The command: path gate, read_tabular_file, then under the lock the parent
// check, "unknown object type: {objectType}" when no `types` row has the name,
// and one object per kept data row in one transaction. Any thread.
ImportResult import_mapped_tabular(const app::AppHandle& app, app::AppState& state, std::string_view path,
                                   const std::optional<std::string>& parent_id,
                                   const std::string& object_type,
                                   const std::vector<ImportColumnMapping>& mapping);

}  // namespace corvane::import_export
