#include "import_export/markdown_open_commands.h"

namespace corvane::import_export {

std::span<const app::CommandEntry> markdown_open_commands() {
  return {};
}

}  // namespace corvane::import_export
