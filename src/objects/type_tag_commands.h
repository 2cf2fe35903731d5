// Command-table entries of the tag, type and project-document commands.

#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::objects {

std::span<const app::CommandEntry> type_tag_commands();

}  // namespace corvane::objects
