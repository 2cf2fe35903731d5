// Adapters of the markdown import and open-with commands: import_markdown,
// drain_markdown_opens and reimport_markdown_open.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::import_export {

// The command-table entries of these commands.
std::span<const app::CommandEntry> markdown_open_commands();

}  // namespace corvane::import_export
