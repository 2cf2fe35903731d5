/*
 * Answers every call with the same fixed refusal and ignores both arguments.
 */
#include "app/shared_folder.h"

namespace corvane::app {

std::expected<bool, std::string> shared_folder_unavailable(std::string_view, std::string_view) {
  return std::unexpected(std::string(kSharedFolderUnavailableText));
}

}  // namespace corvane::app
