// The shared sync folder exists only in agent-sandbox builds; this program
// answers every shared-folder operation with one fixed refusal.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvane::app {

inline constexpr std::string_view kSharedFolderUnavailableText =
    "The shared sync folder exists only in agent sandboxes.";

// Discards the name and Base64 data of a shared-folder write and refuses it.
std::expected<bool, std::string> shared_folder_unavailable(std::string_view name,
                                                           std::string_view data_base64);

}  // namespace corvane::app
