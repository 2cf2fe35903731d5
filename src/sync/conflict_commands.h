// Command-table entries of the sync conflict commands.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::sync {

std::span<const app::CommandEntry> conflict_commands();

}  // namespace corvane::sync
