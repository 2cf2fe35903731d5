// Adapters of the tabular commands: preview_tabular, import_delimited,
// import_mapped_tabular and import_finance_file.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::import_export {

// The command-table entries of these commands.
std::span<const app::CommandEntry> tabular_commands();

}  // namespace corvane::import_export
