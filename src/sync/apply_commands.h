// Command-table entry of sync_apply.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::sync {

std::span<const app::CommandEntry> apply_commands();

}  // namespace corvane::sync
