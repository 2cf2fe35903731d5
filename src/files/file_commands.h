// Adapters of the linked-files commands: read_dir_tree, read_file_preview,
// the pickers pick_file and pick_folder (asynchronous: each waits for its
// dialog in its own task), the data-source commands and query_content_index.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::files {

std::span<const app::CommandEntry> file_commands();

}  // namespace corvane::files
