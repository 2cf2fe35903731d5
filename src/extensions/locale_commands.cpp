#include "extensions/locale_commands.h"

namespace corvane::extensions {

std::span<const app::CommandEntry> locale_commands() {
  return {};
}

}  // namespace corvane::extensions
