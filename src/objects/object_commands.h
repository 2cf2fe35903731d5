// Command-table entries of the object commands: reads, listings, creation,
// editing and history.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::objects {

std::span<const app::CommandEntry> object_commands();

}  // namespace corvane::objects
