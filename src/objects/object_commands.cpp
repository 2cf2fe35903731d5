#include "objects/object_commands.h"

namespace corvane::objects {

std::span<const app::CommandEntry> object_commands() {
  return {};
}

}  // namespace corvane::objects
