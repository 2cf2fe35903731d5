// Adapters of the language-pack commands.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::extensions {

// The command-table entries of these commands.
std::span<const app::CommandEntry> locale_commands();

}  // namespace corvane::extensions
