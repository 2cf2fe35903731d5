#include "files/event_feed_commands.h"

namespace corvane::files {

std::span<const app::CommandEntry> event_feed_commands() {
  return {};
}

}  // namespace corvane::files
