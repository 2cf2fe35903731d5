#include "platform/gtk/tray.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "app/shell_commands.h"
#include "platform/gtk/shell.h"
#include "platform/restart.h"

namespace corvane::platform::gtk {

namespace {

// The indicator library is loaded when the tray is built rather than linked,
// so the shell carries no link-time dependency on it; its C interface is the
// handful of calls below.
constexpr const char* kIndicatorLibrary = "libayatana-appindicator3.so.1";
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kInitialShowText = "Show Corvane";
constexpr const char* kInitialQuitText = "Quit";
constexpr const char* kInitialTooltip = "Corvane";
constexpr const char* kItemIdKey = "corvane-tray-item";

constexpr std::chrono::seconds kWatchdogDelay{3};
// How long an update waits for the main loop to save the window states.
constexpr std::chrono::seconds kWindowStateWait{5};

}  // namespace

struct IndicatorApi {
  void* (*indicator_new)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(void* self, int status) = nullptr;
  void (*set_menu)(void* self, GtkMenu* menu) = nullptr;
  void (*set_icon_theme_path)(void* self, const char* path) = nullptr;
  void (*set_title)(void* self, const char* title) = nullptr;
};

namespace {

std::expected<const IndicatorApi*, std::string> load_api() {
  static const std::expected<IndicatorApi, std::string> loaded = []() -> std::expected<IndicatorApi, std::string> {
    void* lib = dlopen(kIndicatorLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      return std::unexpected(why != nullptr ? std::string(why) : std::string(kIndicatorLibrary));
    }
    IndicatorApi api;
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      ok = ok && fn != nullptr;
    };
    bind(api.indicator_new, "app_indicator_new");
    bind(api.set_status, "app_indicator_set_status");
    bind(api.set_menu, "app_indicator_set_menu");
    bind(api.set_icon_theme_path, "app_indicator_set_icon_theme_path");
    bind(api.set_title, "app_indicator_set_title");
    if (!ok) {
      return std::unexpected(fmt::format("{} lacks the indicator interface", kIndicatorLibrary));
    }
    return api;
  }();
  if (!loaded) {
    return std::unexpected(loaded.error());
  }
  return &*loaded;
}

// Writes the icon as a PNG named after the indicator into a fresh private
// folder and returns that folder.
std::expected<std::filesystem::path, std::string> write_icon(std::span<const unsigned char> rgba, int size) {
  GError* error = nullptr;
  gchar* dir = g_dir_make_tmp("corvane-tray-XXXXXX", &error);
  if (dir == nullptr) {
    std::string text = error != nullptr ? error->message : "cannot create the icon folder";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  std::filesystem::path folder(dir);
  g_free(dir);
  if (rgba.empty()) {
    return folder;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                               nullptr, nullptr);
  auto file = folder / (std::string(kTrayIconId) + ".png");
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error != nullptr ? error->message : "cannot write the icon";
    g_clear_error(&error);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return std::unexpected(text);
  }
  return folder;
}

GtkWidget* add_item(GtkWidget* menu, const char* text, std::string_view id) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strndup(id.data(), id.size()), g_free);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_widget_show(item);
  return item;
}

}  // namespace

bool tray_host_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

std::expected<std::shared_ptr<Tray>, std::string> Tray::build(std::span<const unsigned char> rgba, int size,
                                                               MenuHandler on_menu) {
  auto api = load_api();
  if (!api) {
    return std::unexpected(api.error());
  }
  auto icon_dir = write_icon(rgba, size);
  if (!icon_dir) {
    return std::unexpected(icon_dir.error());
  }
  std::shared_ptr<Tray> tray(new Tray());
  tray->api_ = *api;
  tray->icon_dir_ = std::move(*icon_dir);
  tray->on_menu_ = std::move(on_menu);

  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  tray->show_item_ = add_item(tray->menu_, kInitialShowText, kTrayShowId);
  tray->quit_item_ = add_item(tray->menu_, kInitialQuitText, kTrayQuitId);
  for (GtkWidget* item : {tray->show_item_, tray->quit_item_}) {
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), tray.get());
  }

  // With no icon the indicator gets a name that no theme holds: hosts then
  // show their fallback, as for a configuration without a window icon.
  void* indicator = tray->api_->indicator_new(kTrayIconId, kTrayIconId, kCategoryApplicationStatus);
  if (indicator == nullptr) {
    return std::unexpected(std::string("the tray icon could not be created"));
  }
  tray->indicator_ = G_OBJECT(indicator);
  tray->api_->set_icon_theme_path(indicator, tray->icon_dir_.c_str());
  tray->api_->set_title(indicator, kInitialTooltip);
  tray->api_->set_menu(indicator, GTK_MENU(tray->menu_));
  tray->api_->set_status(indicator, kStatusActive);
  return tray;
}

Tray::~Tray() {
  if (indicator_ != nullptr) {
    g_object_unref(indicator_);
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (!icon_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(icon_dir_, ec);
  }
}

void Tray::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id != nullptr && tray->on_menu_) {
    tray->on_menu_(id);
  }
}

void Tray::set_tooltip(const std::string& text) { api_->set_title(indicator_, text.c_str()); }

void Tray::set_show_text(const std::string& text) { gtk_menu_item_set_label(GTK_MENU_ITEM(show_item_), text.c_str()); }

void Tray::set_quit_text(const std::string& text) { gtk_menu_item_set_label(GTK_MENU_ITEM(quit_item_), text.c_str()); }

// ---------------------------------------------------------------- the shell's side

void Shell::start_tray() {
  app_.manage(std::make_shared<app::ExitControl>(app::ExitControl{
      .request_exit = [this](int code) { request_exit(code); },
      .request_restart =
          [this] {
            platform::request_restart();
            request_exit(app::kQuitExitCode);
          },
      .save_window_states =
          [this] {
            auto saved = std::make_shared<std::promise<void>>();
            auto done = saved->get_future();
            post_to_main([this, saved] {
              save_window_state();
              saved->set_value();
            });
            done.wait_for(kWindowStateWait);
          },
  }));
  auto tray = Tray::build(context_.icon, config::kIconSize, [this](std::string_view id) { on_tray_menu_event(id); });
  if (!tray) {
    std::fprintf(stderr, "%s\n", fmt::format("failed to setup app: {}", tray.error()).c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  tray_ = *tray;
  app_.manage(std::make_shared<app::TrayHandles>(app::TrayHandles{tray_}));
}

void Shell::on_tray_menu_event(std::string_view id) {
  if (id == kTrayShowId) {
    show_main_window();
  } else if (id == kTrayQuitId) {
    request_quit();
  }
}

void Shell::show_main_window() {
  if (window_ == nullptr) {
    return;
  }
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Shell::request_exit(int code) {
  // Posted rather than run, so that a command answering on the main thread
  // finishes first and a thread can ask safely.
  post_to_main([this, code] { end_loop(code); });
}

void Shell::end_loop(int code) {
  if (!exit_code_) {
    exit_code_ = code;
  }
  if (shutdown_loop_ != nullptr) {
    g_main_loop_quit(shutdown_loop_);
  }
  g_application_quit(G_APPLICATION(gapp_));
}

void Shell::ask_page_to_quit() {
  quit_requested_ = true;
  // The page's own world, where its listeners live; the answer is not awaited.
  webkit_web_view_evaluate_javascript(view_, kQuitRequestScript.data(), static_cast<gssize>(kQuitRequestScript.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean Shell::on_quit_signal(gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // A second signal does not wait for a page that is already saving.
  if (shell->quit_requested_) {
    shell->end_loop(app::kQuitExitCode);
  } else {
    shell->request_quit();
  }
  return G_SOURCE_CONTINUE;
}

void Shell::finish_quit_handshake() {
  if (exit_code_ || view_ == nullptr) {
    return;
  }
  ask_page_to_quit();
  shutdown_loop_ = g_main_loop_new(nullptr, FALSE);
  guint watchdog = g_timeout_add_seconds(
      static_cast<guint>(kWatchdogDelay.count()),
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      shutdown_loop_);
  g_main_loop_run(shutdown_loop_);
  // Either the page's quit_app ended the loop (the delay is still pending) or
  // the delay did (and removed itself).
  if (exit_code_) {
    g_source_remove(watchdog);
  } else {
    exit_code_ = app::kQuitExitCode;
  }
  g_main_loop_unref(shutdown_loop_);
  shutdown_loop_ = nullptr;
}

void Shell::request_quit() {
  if (view_ == nullptr) {
    request_exit(app::kQuitExitCode);
    return;
  }
  ask_page_to_quit();
  try {
    // The thread touches no shell member: if the loop has already ended, the
    // posted request is simply never run.
    std::thread([self = this] {
      std::this_thread::sleep_for(kWatchdogDelay);
      post_to_main([self] { self->end_loop(app::kQuitExitCode); });
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%s\n", fmt::format("failed to spawn thread: {}", e.what()).c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

bool Shell::close_hides_window() const { return tray_ != nullptr && tray_host_present(); }

}  // namespace corvane::platform::gtk
