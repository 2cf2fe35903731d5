// Adapters of the markdown import and open-with commands.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::import_export {

// The command-table entries of these commands.
std::span<const app::CommandEntry> markdown_open_commands();

}  // namespace corvane::import_export
