#include "objects/lifecycle_commands.h"

namespace corvane::objects {

std::span<const app::CommandEntry> lifecycle_commands() {
  return {};
}

}  // namespace corvane::objects
