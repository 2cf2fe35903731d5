// What the web view may load: the app's own origin stays in the web view,
// links to the outside go to the system's default handler.
#pragma once

#include <string_view>

#include "config/config.h"

namespace corvane::platform {

enum class NavigationVerdict {
  Allow,           // load it in the web view
  OpenExternally,  // hand it to the system's default handler, load nothing
  Refuse,          // load nothing
};

// A navigation of a frame of the web view. Pages of the app origin load; so do
// the documents a subframe may hold (the `plugin` and `asset` schemes, about:,
// data: and blob:), since WebKitGTK's policy decision does not say which frame
// navigates; a page of those schemes gets no relay and no command answers it.
// A URL that the opener scope allows is opened externally; anything else is
// refused, so the main frame never leaves the app.
NavigationVerdict decide_navigation(const config::PermissionTable& acl, std::string_view uri);

// A request for a new window (window.open, a link with target "_blank"): opened
// externally when the opener scope allows the URL, refused otherwise.
NavigationVerdict decide_new_window(const config::PermissionTable& acl, std::string_view uri);

}  // namespace corvane::platform
