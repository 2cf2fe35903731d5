// Command-table entries of the integration event feed command.
#pragma once

#include <span>

#include "app/dispatcher.h"

namespace corvane::files {

std::span<const app::CommandEntry> event_feed_commands();

}  // namespace corvane::files
