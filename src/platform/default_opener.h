// The desktop's URL opener: GIO's default handler for the URL's scheme (the
// default browser for https). No shell command line is ever built from a URL.
#pragma once

#include "app/opener.h"

namespace corvane::platform {

class DefaultHandlerOpener : public app::Opener {
 public:
  // Any thread; returns once the handler has been launched. Error: GIO's text.
  std::expected<void, std::string> open_url(const std::string& url) override;
};

}  // namespace corvane::platform
