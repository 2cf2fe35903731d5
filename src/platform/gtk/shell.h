// The desktop shell on GTK 3 and WebKitGTK 4.1: the unique GtkApplication,
// the window "main" with its web view, the IPC handler, the custom schemes,
// events to the page and the window state.
//
// Everything here runs on the GTK main thread unless a function says
// otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "common/json.h"
#include "config/config.h"
#include "platform/event_hub.h"
#include "platform/ipc_router.h"
#include "platform/window_state.h"

namespace corvane::platform::gtk {

class Tray;

// The name the shell gives WebDriver as the browser's name; a WebDriver
// session asks for it as `browserName`.
inline constexpr const char* kAutomationBrowserName = "corvane";

struct ShellOptions {
  // Accept WebDriver sessions (--automation); the page's hello then reports it.
  bool automation = false;
  // The interface language tag given to the web view, when one was read.
  std::optional<std::string> language;
  // The application-data folder, or none when it cannot be named.
  std::optional<std::filesystem::path> app_data_dir;
  // With automation: the dialogs whose answers the page's test global queues.
  std::shared_ptr<app::ScriptedDialogs> automation_dialogs;
  // The outside addresses the page is told with the relay's info answer.
  json::Value page_addresses = json::Value(json::Object{});
  // Paint the page without GL compositing (the GL at hand renders in software).
  bool paint_without_compositing = false;
};

// Runs `fn` on the GTK main loop. Any thread.
void post_to_main(std::function<void()> fn);

class Shell final : public ShellHost {
 public:
  Shell(app::AppHandle& app, config::AppContext context, ShellOptions options);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell() override;

  // Registers the unique application and runs its main loop; returns the exit
  // status. A second launch hands its arguments and working directory to the
  // running instance and returns.
  int run(int argc, char** argv);

  // Delivers `event` to the page's listeners of it. Any thread.
  void emit(std::string event, json::Value payload);

  // Un-minimises, shows and focuses the main window. Main thread only.
  void show_main_window();

  // ShellHost
  std::expected<void, std::string> open_url(const std::string& url) override;
  void set_zoom(double factor) override;
  std::string window_title() const override;
  void run_relay_script(std::string script) override;
  void print_page() override;
  void read_clipboard(std::string_view target, std::function<void(std::string_view bytes)> done) override;

 private:
  // shell.cpp: life cycle, window, state, setup
  static void on_startup(GApplication* gapp, gpointer self);
  static int on_command_line(GApplication* gapp, GApplicationCommandLine* cmdline, gpointer self);
  static void on_shutdown(GApplication* gapp, gpointer self);
  static gboolean on_quit_signal(gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_window_destroy(GtkWidget* widget, gpointer self);
  void start_primary();
  void hand_over(GApplicationCommandLine* cmdline);
  void create_main_window();
  void setup_app();
  void save_window_state();

  // webview.cpp: web context, schemes, IPC, navigation, automation
  void create_web_context();
  WebKitWebView* create_web_view();
  static gboolean on_ipc_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self);
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_plugin_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);

  // output.cpp: downloads and printing of the page
  void follow_downloads_and_printing(WebKitWebView* view);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_download_finished(WebKitDownload* download, gpointer self);
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
  // Asks the print dialog and prints with `operation` as chosen; takes the
  // reference the caller holds.
  void ask_and_print(WebKitPrintOperation* operation);
  void ask_dialog(WebKitPrintOperation* operation, std::optional<double> margin_mm);
  void print_as_chosen(WebKitPrintOperation* operation, app::PrintChoice choice, std::optional<double> margin_mm);

  // appearance.cpp: the desktop's dark/light preference
  void follow_color_scheme();

  // tray.cpp: the tray, close to tray and the quit hand-shake
  void start_tray();
  void on_tray_menu_event(std::string_view id);
  // Starts the quit hand-shake: the page gets `corvane:quit-requested` and a
  // watchdog ends the program 3 seconds later unless `quit_app` came first.
  void request_quit();
  // Evaluates the quit-request script in the page.
  void ask_page_to_quit();
  // Ends the loop when the hand-shake never ran (the session manager ended
  // it): asks the page as `request_quit` does and runs the loop until the
  // page's `quit_app` or the watchdog's delay. Main thread, at shutdown.
  void finish_quit_handshake();
  // Ends the main loop with `code` as the exit status (the first request
  // wins). Any thread.
  void request_exit(int code);
  // Main thread: records the first requested status and quits the loop.
  void end_loop(int code);
  // Whether closing the main window hides it: only while a tray host can show
  // the icon that brings it back.
  bool close_hides_window() const;

  // Set once at construction.
  app::AppHandle& app_;
  config::AppContext context_;
  ShellOptions options_;

  // GTK objects, created on the main thread and owned by the shell.
  GtkApplication* gapp_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool started_ = false;

  // The window's last windowed geometry and flags, kept as events arrive.
  WindowState window_state_;
  bool window_state_saved_ = false;

  EventHub hub_;
  IpcContext ipc_;

  // The files downloads are being written to; main thread.
  std::set<std::filesystem::path> downloading_;

  std::shared_ptr<Tray> tray_;
  // The status an exit request asked for; main thread.
  std::optional<int> exit_code_;
  // Whether a quit hand-shake was started (a later termination signal then
  // ends the program at once); main thread.
  bool quit_requested_ = false;
  // The loop the shutdown handler runs while the page finishes its
  // hand-shake; main thread.
  GMainLoop* shutdown_loop_ = nullptr;
};

}  // namespace corvane::platform::gtk
