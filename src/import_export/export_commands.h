// Adapters of the export commands: write_export, save_export_binary,
// save_export_binary_as (asynchronous: it waits for the save dialog) and
// write_xlsx.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::import_export {

// The command-table entries of these commands. save_export_binary_as needs a
// registered app::Dialogs.
std::span<const app::CommandEntry> export_commands();

}  // namespace corvane::import_export
