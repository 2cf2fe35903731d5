// The schemes that serve files from disk: `plugin` (plugin scripts) and
// `asset` (workspace media). What they answer is decided by the extensions and
// files modules; here the request is read and the answer handed to WebKit.
#include <libsoup/soup.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "extensions/plugin_scheme.h"
#include "files/asset_scheme.h"
#include "platform/gtk/scheme_reply.h"
#include "platform/gtk/shell.h"

namespace corvane::platform::gtk {

namespace {

std::string_view method_of(WebKitURISchemeRequest* request) {
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  return method != nullptr ? method : "GET";
}

std::string_view path_of(WebKitURISchemeRequest* request) {
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  return path != nullptr ? path : "";
}

void finish(WebKitURISchemeRequest* request, files::SchemeResponse response) {
  SchemeReply reply;
  reply.status = static_cast<unsigned>(response.status);
  for (auto& [name, value] : response.headers) {
    if (name == "Content-Type") {
      reply.content_type = std::move(value);
    } else {
      reply.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  reply.body = std::move(response.body);
  finish_scheme(request, std::move(reply));
}

}  // namespace

// The registry lookup and the file read run on the blocking pool, so that the
// module loads of many plugins at start-up neither wait for one another nor
// hold up the page's commands on the main thread; WebKit's request is
// finished back on the main thread.
void Shell::on_plugin_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  g_object_ref(request);
  boost::asio::post(shell->app_.blocking_pool(), [&app = shell->app_, request, method = std::string(method_of(request)),
                                                  path = std::string(path_of(request))] {
    auto response = std::make_shared<files::SchemeResponse>(extensions::handle_plugin_scheme_request(app, method, path));
    post_to_main([request, response] {
      finish(request, std::move(*response));
      g_object_unref(request);
    });
  });
}

void Shell::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  std::optional<std::string_view> range;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* value = soup_message_headers_get_one(headers, "Range")) {
      range = value;
    }
  }
  finish(request, files::asset_scheme_response(shell->app_, method_of(request), path_of(request), range));
}

}  // namespace corvane::platform::gtk
