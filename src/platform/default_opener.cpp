/*
 * Hands a URL to GIO and turns a launch failure into a returned string.
 */
#include "platform/default_opener.h"

#include <gio/gio.h>

namespace corvane::platform {

std::expected<void, std::string> DefaultHandlerOpener::open_url(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // The message is copied here because g_clear_error frees it.
    std::string text = error != nullptr ? error->message : "failed to open url";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace corvane::platform
