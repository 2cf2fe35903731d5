// The commands of the AI assistants.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::ai {

std::span<const app::CommandEntry> ai_commands();

}  // namespace corvane::ai
