// Command-table entries of the relation, backlink and gantt-dependency commands.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::objects {

std::span<const app::CommandEntry> relation_commands();

}  // namespace corvane::objects
