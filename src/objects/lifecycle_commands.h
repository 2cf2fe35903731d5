// Command-table entries of the trash, archive, restore, move and permanent-delete commands.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::objects {

std::span<const app::CommandEntry> lifecycle_commands();

}  // namespace corvane::objects
