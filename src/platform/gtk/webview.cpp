// The web context and the web view: storage, schemes, the IPC handler, the
// navigation policy and WebDriver automation.
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "platform/gtk/scheme_reply.h"
#include "platform/gtk/shell.h"
#include "platform/ipc_relay.h"
#include "platform/navigation.h"

namespace corvane::platform::gtk {

namespace {

constexpr const char* kAppScheme = "corvane";
constexpr const char* kPluginScheme = "plugin";
constexpr const char* kAssetScheme = "asset";

// A responder that answers the relay's promise. Synchronous commands answer
// on the main thread at once; answers from the pool are handed to the main
// loop, where WebKit objects may be touched.
std::shared_ptr<app::Responder> reply_responder(WebKitScriptMessageReply* reply, JSCContext* js) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto finish = [reply, js](const app::Answer& answer) {
    if (answer) {
      // Pre-written text (a large answer) is handed over without another copy
      // unless it holds characters past ASCII (see ascii_answer).
      std::string written;
      const std::string& text = answer->is_text() ? answer->as_text().text : (written = json::write(*answer));
      const std::optional<std::string> ascii = ascii_answer(text);
      const std::string& sent = ascii ? *ascii : text;
      // As bytes of a known length: ASCII bytes become a one-byte string
      // directly, where the call taking a C string first converts the whole
      // text to a two-byte buffer (3-4 ms for a 500 KB note on a busy
      // machine, against 1).
      GBytes* bytes = g_bytes_new_static(sent.data(), sent.size());
      JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  return std::make_shared<app::Responder>([finish](app::Answer answer) {
    if (g_main_context_is_owner(g_main_context_default())) {
      finish(answer);
    } else {
      post_to_main([finish, answer = std::move(answer)] { finish(answer); });
    }
  });
}

void open_externally(Shell& shell, const char* uri) {
  if (auto opened = shell.open_url(uri); !opened) {
    std::fprintf(stderr, "%s\n", fmt::format("could not open {}: {}", uri, opened.error()).c_str());
  }
}

}  // namespace

void Shell::create_web_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (options_.app_data_dir) {
    // Local storage, IndexedDB and caches live under the app-data folder, so
    // that page preferences persist across restarts.
    const auto base = *options_.app_data_dir / "webview";
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           (base / "cache").c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  if (options_.language) {
    const gchar* languages[] = {options_.language->c_str(), nullptr};
    webkit_web_context_set_preferred_languages(web_context_, languages);
  }

  webkit_web_context_register_uri_scheme(web_context_, kAppScheme, on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, kPluginScheme, on_plugin_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, kAssetScheme, on_asset_scheme, this, nullptr);
  // Secure, so the app page is a secure context and may load the others
  // without mixed-content blocks; CORS-enabled, so module imports and fetches
  // across the schemes work with the answers' Access-Control-Allow-Origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  for (const char* scheme : {kAppScheme, kPluginScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

WebKitWebView* Shell::create_web_view() {
  content_manager_ = webkit_user_content_manager_new();
  // The handler lives in the relay's isolated world: the page's scripts and
  // other frames cannot reach it, only the relay below can.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, kIpcHandler,
                                                                         kIpcWorld);
  g_signal_connect(content_manager_, (std::string("script-message-with-reply-received::") + kIpcHandler).c_str(),
                   G_CALLBACK(on_ipc_message), this);
  const gchar* allow[] = {kAppPagePattern, nullptr};
  const std::string source = relay_script(options_.automation, options_.page_addresses);
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kIpcWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content_manager_, relay);
  webkit_user_script_unref(relay);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (options_.paint_without_compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", content_manager_, "settings", settings,
                                            "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                            nullptr));
  g_object_unref(settings);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  follow_downloads_and_printing(view);
  return view;
}

gboolean Shell::on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  auto responder = reply_responder(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    responder->respond(std::unexpected(std::string("IPC message is not text")));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  auto message = parse_relay_message(text);
  g_free(text);
  if (!message) {
    responder->respond(std::unexpected(message.error()));
    return TRUE;
  }
  // The message carries no frame or origin: the page the view shows decides
  // whether the request comes from one of the app's own pages.
  const gchar* uri = shell->view_ != nullptr ? webkit_web_view_get_uri(shell->view_) : nullptr;
  route_ipc_request(shell->ipc_, std::move(message->cmd), std::move(message->args), kMainLabel,
                    uri != nullptr ? uri : "", std::move(responder), message->in_paste);
  return TRUE;
}

void Shell::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<config::EmbeddedFile> file;
  if (is_app_page(uri) || std::string_view(uri) == "corvane://app") {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    file = config::lookup_embedded(shell->context_.assets, path != nullptr ? path : "");
  }
  if (!file) {
    finish_not_found(request);
    return;
  }
  SchemeReply reply;
  reply.status = 200;
  reply.content_type = std::move(file->mime);
  if (file->csp) {
    reply.headers.emplace_back("Content-Security-Policy", std::move(*file->csp));
  }
  reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
  reply.body = std::move(file->bytes);
  finish_scheme(request, std::move(reply));
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* shell = static_cast<Shell*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const auto verdict = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                           ? decide_new_window(shell->context_.permissions, uri)
                           : decide_navigation(shell->context_.permissions, uri);
  switch (verdict) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenExternally:
      webkit_policy_decision_ignore(decision);
      open_externally(*shell, uri);
      break;
    case NavigationVerdict::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // The program has one window: a page that asks for another gets the system
  // browser instead, within the opener scope.
  auto* shell = static_cast<Shell*>(self);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && decide_new_window(shell->context_.permissions, uri) == NavigationVerdict::OpenExternally) {
    open_externally(*shell, uri);
  }
  return nullptr;
}

void Shell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The subscriptions belonged to the page that was replaced.
    static_cast<Shell*>(self)->hub_.clear();
  }
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationBrowserName);
  const auto& v = shell->context_.package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // A session drives the one window the program has.
  return static_cast<Shell*>(self)->view_;
}

void Shell::on_view_close(WebKitWebView*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (shell->window_ != nullptr) {
    shell->save_window_state();
    gtk_widget_destroy(GTK_WIDGET(shell->window_));
  }
}

}  // namespace corvane::platform::gtk
