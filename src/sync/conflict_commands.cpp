#include "sync/conflict_commands.h"

namespace corvane::sync {

std::span<const app::CommandEntry> conflict_commands() {
  return {};
}

}  // namespace corvane::sync
