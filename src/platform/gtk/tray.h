// The tray icon with its menu ("show", "quit"), built on the status-notifier
// protocol through libayatana-appindicator3.
//
// The indicator differs from a classic tray icon: it reports no clicks on the
// icon itself (only menu choices), shows no tooltip (the text is kept as the
// indicator's title, which hosts may show), and takes its icon by file name,
// so the built-in icon is written to a private temporary folder.
//
// Main thread only, except where a function says otherwise.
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

// The indicator library's calls (tray.cpp).
struct IndicatorApi;

class Tray final : public app::TrayView {
 public:
  // Called with the menu item's identifier when the user chooses it.
  using MenuHandler = std::function<void(std::string_view id)>;

  // Builds the indicator with the items "Show Corvane" and "Quit", the title
  // "Corvane" and, when `rgba` is not empty, that square icon of `size`
  // pixels (8-bit RGBA rows). Error: the display text of the step that failed.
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
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  const IndicatorApi* api_ = nullptr;
  GObject* indicator_ = nullptr;  // AppIndicator, owned
  GtkWidget* menu_ = nullptr;     // owned through a sunk reference
  GtkWidget* show_item_ = nullptr;
  GtkWidget* quit_item_ = nullptr;
  std::filesystem::path icon_dir_;  // removed with the tray
  MenuHandler on_menu_;
};

}  // namespace corvane::platform::gtk
