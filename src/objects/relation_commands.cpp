#include "objects/relation_commands.h"

namespace corvane::objects {

std::span<const app::CommandEntry> relation_commands() {
  return {};
}

}  // namespace corvane::objects
