// Command-table entries of the sync export commands.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::sync {

std::span<const app::CommandEntry> export_commands();

}  // namespace corvane::sync
