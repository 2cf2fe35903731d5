#include "objects/type_tag_commands.h"

namespace corvane::objects {

std::span<const app::CommandEntry> type_tag_commands() {
  return {};
}

}  // namespace corvane::objects
