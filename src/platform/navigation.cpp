/*
 * Sorts a URI into load, open outside or refuse: app pages and the frame schemes load, and
 * decide_navigation leaves the rest to decide_new_window, which asks the opener scope.
 */
#include "platform/navigation.h"

#include <array>

#include "platform/ipc_router.h"

namespace corvane::platform {

namespace {

bool frame_document_scheme(std::string_view uri) {
  // The colon is part of each entry so that only the whole scheme matches: "database:" does not
  // pass as "data:".
  constexpr std::array<std::string_view, 5> kSchemes = {"plugin:", "asset:", "about:", "data:", "blob:"};
  for (auto scheme : kSchemes) {
    if (uri.starts_with(scheme)) {
      return true;
    }
  }
  return false;
}

}  // namespace

NavigationVerdict decide_navigation(const config::PermissionTable& acl, std::string_view uri) {
  if (is_app_page(uri) || frame_document_scheme(uri)) {
    return NavigationVerdict::Allow;
  }
  return decide_new_window(acl, uri);
}

NavigationVerdict decide_new_window(const config::PermissionTable& acl, std::string_view uri) {
  return config::opener_allows(acl, uri) ? NavigationVerdict::OpenExternally : NavigationVerdict::Refuse;
}

}  // namespace corvane::platform
