// The tray icon with its menu ("show", "quit"), spoken directly over the
// session bus: a StatusNotifierItem and its com.canonical.dbusmenu menu,
// registered with the desktop's StatusNotifierWatcher (the tray host) and
// again whenever a watcher appears. With no watcher the item stays on the bus
// unseen and nothing else is shown: there is no fallback icon.
//
// The item reports a left click (Activate) as "show"; the host opens the menu
// on a right click. The tooltip text is also the item's title. The icon goes
// both as pixels and by file name, written to a private temporary folder.
//
// Main thread only: the bus calls arrive on the main loop.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/states.h"

namespace corvane::platform::gtk {

// The identifiers of the two menu items and of the icon.
inline constexpr std::string_view kTrayShowId = "show";
inline constexpr std::string_view kTrayQuitId = "quit";
inline constexpr const char* kTrayIconId = "corvane-tray";

// The quit-request script, evaluated in the page's own world.
inline constexpr std::string_view kQuitRequestScript =
    "window.dispatchEvent(new Event('corvane:quit-requested'))";

// Whether a tray host (a status-notifier watcher) owns its name on the
// session bus, that is whether a tray icon can be seen at all. Blocks on one
// D-Bus round trip; false without a session bus.
bool tray_host_present();

class Tray final : public app::TrayView {
 public:
  // Called with the menu item's identifier when the user chooses it.
  using MenuHandler = std::function<void(std::string_view id)>;

  // Puts the item on the session bus with the items "Show Corvane" and
  // "Quit", the title "Corvane" and, when `rgba` is not empty, that square
  // icon of `size` pixels (8-bit RGBA rows). Error: the display text of the
  // step that failed (no session bus, the icon not written).
  static std::expected<std::shared_ptr<Tray>, std::string> build(std::span<const unsigned char> rgba, int size,
                                                                 MenuHandler on_menu);

  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray() override;

  // app::TrayView. Called from commands on the main thread.
  void set_tooltip(const std::string& text) override;
  void set_show_text(const std::string& text) override;
  void set_quit_text(const std::string& text) override;

 private:
  Tray() = default;
  static void on_item_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_item_property(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                    const gchar* interface, const gchar* property, GError** error, gpointer self);
  static void on_menu_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_menu_property(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                    const gchar* interface, const gchar* property, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);

  GVariant* item_property(std::string_view name) const;
  GVariant* menu_item(int id) const;
  GVariant* layout() const;
  void emit(const char* path, const char* interface, const char* signal, GVariant* parameters) const;
  void relabel(int id, const std::string& text);

  GDBusConnection* bus_ = nullptr;  // owned reference
  GDBusNodeInfo* item_info_ = nullptr;
  GDBusNodeInfo* menu_info_ = nullptr;
  guint item_object_ = 0;
  guint menu_object_ = 0;
  guint watcher_watch_ = 0;
  std::string bus_name_;  // the connection's unique name, given to the watcher
  std::string title_;
  std::string show_text_;
  std::string quit_text_;
  guint revision_ = 1;
  GVariant* pixmap_ = nullptr;      // a(iiay), owned
  std::filesystem::path icon_dir_;  // removed with the tray
  MenuHandler on_menu_;
};

}  // namespace corvane::platform::gtk
