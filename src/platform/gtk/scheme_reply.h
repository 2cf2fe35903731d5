// Answers of the custom URI schemes, handed to WebKit.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane::platform::gtk {

struct SchemeReply {
  unsigned status = 200;
  // Sent both as the response's content type and as its "Content-Type" header:
  // fetch() sees only the header.
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // in this order, after Content-Type
  std::string body;
};

// Finishes `request` with `reply`; the body is handed over without a copy.
void finish_scheme(WebKitURISchemeRequest* request, SchemeReply reply);

// Finishes `request` with WebKit's not-found error (no response at all).
void finish_not_found(WebKitURISchemeRequest* request);

}  // namespace corvane::platform::gtk
