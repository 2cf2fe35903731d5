#include "objects/search_commands.h"

namespace corvane::objects {

std::span<const app::CommandEntry> search_commands() {
  return {};
}

}  // namespace corvane::objects
