#include "platform/gtk/shell.h"

#include <fmt/format.h>

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/setup.h"
#include "app/states.h"
#include "platform/gtk/tray.h"
#include "platform/default_opener.h"
#include "platform/ipc_relay.h"
#include "platform/startup.h"

namespace corvane::platform::gtk {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }


// Start-up failures the program cannot go on from: one line, then exit 101 as
// for a failed context.
[[noreturn]] void fatal_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

[[noreturn]] void fatal(std::string_view what, std::string_view error) {
  fatal_line(fmt::format("{}: {}", what, error));
}

const config::WindowConfig& main_window_config(const config::AppContext& context) {
  return context.config.windows.front();
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
}

Shell::Shell(app::AppHandle& app, config::AppContext context, ShellOptions options)
    : app_(app),
      context_(std::move(context)),
      options_(std::move(options)),
      ipc_{app_, context_.permissions, context_.package, context_.config.identifier, hub_, *this,
           app::command_table(), options_.automation_dialogs.get()} {}

Shell::~Shell() {
  if (web_context_ != nullptr) {
    g_object_unref(web_context_);
  }
  if (content_manager_ != nullptr) {
    g_object_unref(content_manager_);
  }
  if (gapp_ != nullptr) {
    g_object_unref(gapp_);
  }
}

int Shell::run(int argc, char** argv) {
  // The application id makes the instance unique on the session bus: a second
  // launch forwards its command line here and ends.
  gapp_ = gtk_application_new(context_.config.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(gapp_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(gapp_, "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(gapp_, "shutdown", G_CALLBACK(on_shutdown), this);
  // Registered with the desktop's session manager (read as GTK starts up),
  // whose end of the session ends the loop; the shutdown handler then lets
  // the page save first.
  g_object_set(gapp_, "register-session", TRUE, nullptr);
  int status = g_application_run(G_APPLICATION(gapp_), argc, argv);
  return exit_code_.value_or(status);
}

void Shell::on_startup(GApplication*, gpointer self) {
  // Only the primary instance gets here; a second launch never builds a web
  // context of its own.
  auto* shell = static_cast<Shell*>(self);
  shell->create_web_context();
  // A termination request (a kill, Ctrl+C, a closed terminal) quits as the
  // tray's Quit does: the page saves what it holds, then the loop ends.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, on_quit_signal, shell);
  }
}

int Shell::on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (!shell->started_) {
    shell->start_primary();
  } else {
    shell->hand_over(cmdline);
  }
  return 0;
}

void Shell::start_primary() {
  started_ = true;
  create_main_window();
  // The window's page starts loading now, but no request reaches the shell
  // before this callback returns to the main loop: setup runs first.
  setup_app();
  start_tray();
  follow_color_scheme();
}

void Shell::hand_over(GApplicationCommandLine* cmdline) {
  gchar** argv = g_application_command_line_get_arguments(cmdline, nullptr);
  std::vector<std::string> args;
  for (gchar** arg = argv; arg != nullptr && *arg != nullptr; ++arg) {
    if (arg != argv) {
      args.emplace_back(*arg);
    }
  }
  g_strfreev(argv);
  std::optional<std::filesystem::path> cwd;
  if (const gchar* dir = g_application_command_line_get_cwd(cmdline)) {
    cwd = dir;
  }
  if (auto* pending = app_.try_state<app::Pending>()) {
    auto paths = pending->paths.lock();
    for (auto& path : collect_open_with(args, cwd)) {
      paths->push_back(std::move(path));
    }
  }
  // Unminimised, shown and focused, as the tray's Show does; the event goes
  // out on every hand-over, also when no argument was a markdown file.
  show_main_window();
  emit("markdown-open-pending", json::Value(nullptr));
}

void Shell::on_shutdown(GApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  shell->finish_quit_handshake();
  if (shell->window_ != nullptr) {
    shell->save_window_state();
  }
}

void Shell::create_main_window() {
  const auto& cfg = main_window_config(context_);
  std::optional<WindowState> saved;
  if (options_.app_data_dir) {
    auto states = load_window_states(*options_.app_data_dir);
    if (auto it = states.find(cfg.label); it != states.end()) {
      saved = it->second;
    }
  }
  window_state_ = initial_window_state(saved, cfg.width, cfg.height, cfg.min_width, cfg.min_height);

  window_ = GTK_WINDOW(gtk_application_window_new(gapp_));
  gtk_window_set_title(window_, cfg.title.c_str());
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(window_, window_state_.width, window_state_.height);
  if (window_state_.x && window_state_.y) {
    gtk_window_move(window_, *window_state_.x, *window_state_.y);
  }
  gtk_window_set_decorated(window_, window_state_.decorated);
  if (window_state_.maximized) {
    gtk_window_maximize(window_);
  }
  if (window_state_.fullscreen) {
    gtk_window_fullscreen(window_);
  }

  // The pixels are static data; the pixbuf only points at them.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                             config::kIconSize, config::kIconSize, config::kIconSize * 4,
                                             nullptr, nullptr);
  gtk_window_set_icon(window_, icon);
  g_object_unref(icon);

  view_ = create_web_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

  gtk_widget_show(GTK_WIDGET(view_));
  // A window saved as hidden is shown anyway when no tray host could bring it
  // back.
  if (window_state_.visible || !tray_host_present()) {
    gtk_widget_show(GTK_WIDGET(window_));
  }
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + cfg.page).c_str());
}

gboolean Shell::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  auto& s = shell->window_state_;
  // Only the windowed geometry is kept, so that leaving the maximized or
  // full-screen state returns to it at the next start.
  if (!s.maximized && !s.fullscreen) {
    int w = 0;
    int h = 0;
    int x = 0;
    int y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    s.width = w;
    s.height = h;
    s.x = x;
    s.y = y;
  }
  return FALSE;
}

gboolean Shell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto& s = static_cast<Shell*>(self)->window_state_;
  s.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  s.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean Shell::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // Closing hides the window and keeps the program in the tray; without a
  // tray host a hidden window could never be reached again, so the close
  // quits, through the hand-shake: the window and its page stay until the
  // page has saved and asked to quit, or the watchdog ends the program.
  if (shell->close_hides_window()) {
    gtk_widget_hide(widget);
  } else {
    shell->request_quit();
  }
  return TRUE;
}

void Shell::on_window_destroy(GtkWidget*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  shell->window_ = nullptr;
  shell->view_ = nullptr;
}

void Shell::save_window_state() {
  if (window_ == nullptr || !options_.app_data_dir || window_state_saved_) {
    return;
  }
  window_state_saved_ = true;
  window_state_.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  window_state_.decorated = gtk_window_get_decorated(window_);
  auto states = load_window_states(*options_.app_data_dir);
  states.insert_or_assign(main_window_config(context_).label, window_state_);
  if (auto saved = save_window_states(*options_.app_data_dir, states); !saved) {
    std::fprintf(stderr, "%s\n", fmt::format("window state not saved: {}", saved.error()).c_str());
  }
}

// A setup that cannot finish ends the program before any command is
// delivered; its own problems that the start-up passes over were already
// written by the step itself. The MCP write poller starts once the states it
// serves are registered; run() stops it after the main loop.
void Shell::setup_app() {
  auto done = app::setup_app(app_);
  if (!done) {
    if (done.error().kind == app::SetupError::Kind::Failed) {
      fatal("setup failed", done.error().message);
    }
    fatal_line(done.error().message);
  }
  if (auto started = app::start_mcp_write_poller(app_); !started) {
    fatal_line(started.error());
  }
}

void Shell::emit(std::string event, json::Value payload) {
  post_to_main([this, event = std::move(event), payload = std::move(payload)] {
    emit_to_page(hub_, *this, event, payload);
  });
}

std::expected<void, std::string> Shell::open_url(const std::string& url) {
  return platform::DefaultHandlerOpener().open_url(url);
}

void Shell::set_zoom(double factor) {
  if (view_ != nullptr) {
    webkit_web_view_set_zoom_level(view_, factor);
  }
}

std::string Shell::window_title() const {
  const gchar* title = window_ != nullptr ? gtk_window_get_title(window_) : nullptr;
  return title != nullptr ? title : "";
}

void Shell::run_relay_script(std::string script) {
  if (view_ == nullptr) {
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kIpcWorld,
                                      "corvane://app/ipc-event", nullptr, nullptr, nullptr);
}

}  // namespace corvane::platform::gtk
