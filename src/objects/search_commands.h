// Command-table entries of the search and title-lookup commands.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::objects {

std::span<const app::CommandEntry> search_commands();

}  // namespace corvane::objects
