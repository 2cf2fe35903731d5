/*
 * Puts a tray icon with a two-entry menu on the session bus as two D-Bus objects, one for the item
 * and one for its menu, and runs the shell's quit sequence. The host reads properties and layouts
 * through GDBus callbacks; clicks travel through one handler to the shell, which shows the window
 * or starts quitting. Quitting asks the page first and sets a delay beside it, and whichever
 * finishes first reaches the loop through `end_loop`, where the first status is kept. Other
 * threads go through `post_to_main`, since the window, the exit status and the loops belong to the
 * main thread.
 */
#include "platform/gtk/tray.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "app/shell_commands.h"
#include "platform/gtk/shell.h"
#include "platform/restart.h"

namespace corvane::platform::gtk {

namespace {

// Serves as bus name and as interface name in the registration call; whether it has an owner is
// also what `tray_host_present` asks.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Registration sends only a bus name, so the host has to find the item at this conventional path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Given to the host through the item's `Menu` property, so the registered object and that property
// must use the same path.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The texts shown from `build` until `set_show_text`, `set_quit_text` or `set_tooltip` replaces
// them.
constexpr const char* kInitialShowText = "Show Corvane";
constexpr const char* kInitialQuitText = "Quit";
constexpr const char* kInitialTooltip = "Corvane";

// The menu's entries: the root and its two items.
constexpr int kRootId = 0;
// These ids go over the bus in layouts and come back in click events, where `on_menu_call` turns
// them into the string ids the handler takes.
constexpr int kShowId = 1;
constexpr int kQuitId = 2;

// How long the page has to finish before the program ends anyway. Used by the thread in
// `request_quit` and by the timer in `finish_quit_handshake`; the timer counts whole seconds.
constexpr std::chrono::seconds kWatchdogDelay{3};
// How long an update waits for the main loop to save the window states.
constexpr std::chrono::seconds kWindowStateWait{5};

// GDBus checks incoming calls against this description before the callbacks run. The names and
// types here must therefore match what `item_property` returns, and a property added here needs a
// branch there too.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The argument types here are what the format strings in `on_menu_call` unpack and build; a change
// on one side has to be made on the other. `build` registers the first interface of the node, so
// its place matters.
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// Writes the icon as a PNG named after the item into a fresh private folder
// and returns that folder.
std::expected<std::filesystem::path, std::string> write_icon(std::span<const unsigned char> rgba, int size) {
  // The random suffix gives each run its own folder, so two instances never overwrite each other's
  // icon. The caller owns the folder; in a `Tray` the destructor removes it.
  GError* error = nullptr;
  gchar* dir = g_dir_make_tmp("corvane-tray-XXXXXX", &error);
  if (dir == nullptr) {
    std::string text = error != nullptr ? error->message : "cannot create the icon folder";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  std::filesystem::path folder(dir);
  g_free(dir);
  // Without pixels the folder stays empty and this still counts as success: the item is then
  // published with an icon name but no image.
  if (rgba.empty()) {
    return folder;
  }
  // The pixbuf borrows the pixels and copies nothing, so `rgba` must outlive it, which holds
  // because it is released before the return. Rows are packed at `size * 4` bytes, so `rgba` must
  // hold `size * size * 4` bytes: a size of 32 needs 4096.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                               nullptr, nullptr);
  // The file name without its extension equals the `IconName` property and the folder is the
  // `IconThemePath`; a host finds the image by joining the two.
  auto file = folder / (std::string(kTrayIconId) + ".png");
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error != nullptr ? error->message : "cannot write the icon";
    g_clear_error(&error);
    // The error-code overload does not throw, so a failed clean-up cannot hide the reason the save
    // failed.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return std::unexpected(text);
  }
  return folder;
}

// The icon as the item's pixmap list: one image, ARGB32 in network byte order.
GVariant* icon_pixmap(std::span<const unsigned char> rgba, int size) {
  GVariantBuilder images;
  g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
  if (!rgba.empty()) {
    std::vector<unsigned char> argb(rgba.size());
    // Moves alpha from the last byte of each pixel to the first: the bytes 11 22 33 FF become FF
    // 11 22 33. The bound stops before an incomplete pixel, so with 10 bytes only offsets 0 and 4
    // are converted.
    for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
      argb[at] = rgba[at + 3];
      argb[at + 1] = rgba[at];
      argb[at + 2] = rgba[at + 1];
      argb[at + 3] = rgba[at + 2];
    }
    // The array copies the bytes, so `argb` may go out of scope while the variant lives on.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&images, "(ii@ay)", size, size, bytes);
  }
  // Sinking turns the floating reference into a real one, which the tray keeps for its whole life
  // and hands out again on each read of `IconPixmap`.
  return g_variant_ref_sink(g_variant_builder_end(&images));
}

// A new floating value on each call; the tuple it is placed in takes it over.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Asks the watcher to show the item of `bus_name`; an error (no watcher) is
// left alone: the item is registered when a watcher appears.
void register_with_watcher(GDBusConnection* bus, const std::string& bus_name) {
  // With no callback the call is sent without waiting for an answer, so a slow or absent watcher
  // does not hold up the main loop.
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

}  // namespace

// Asks the bus itself whether the watcher's name has an owner, and waits for the answer. Each
// failure counts as no host, so a caller deciding whether to hide the window falls back to not
// hiding it.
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

// Builds the tray step by step inside the shared pointer, so an early return lets the destructor
// release whatever exists by then. The callbacks get the plain pointer and hold no reference; the
// destructor ends the registrations before the object goes away.
std::expected<std::shared_ptr<Tray>, std::string> Tray::build(std::span<const unsigned char> rgba, int size,
                                                               MenuHandler on_menu) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string text = error != nullptr ? error->message : "no session bus";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  std::shared_ptr<Tray> tray(new Tray());
  // Stored before the first step that can fail, since from here on the destructor gives the
  // connection's reference back.
  tray->bus_ = bus;
  auto icon_dir = write_icon(rgba, size);
  if (!icon_dir) {
    return std::unexpected(icon_dir.error());
  }
  tray->icon_dir_ = std::move(*icon_dir);
  tray->pixmap_ = icon_pixmap(rgba, size);
  tray->on_menu_ = std::move(on_menu);
  tray->title_ = kInitialTooltip;
  tray->show_text_ = kInitialShowText;
  tray->quit_text_ = kInitialQuitText;
  // The unique name is sent to the watcher, so no well-known name has to be claimed for the item.
  tray->bus_name_ = g_dbus_connection_get_unique_name(bus);

  // Static because GDBus keeps using the table after `build` has returned. The empty third entry
  // is the property setter: both interfaces are read-only.
  static const GDBusInterfaceVTable item_vtable{on_item_call, on_item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable{on_menu_call, on_menu_property, nullptr, {}};
  tray->item_info_ = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  tray->menu_info_ = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  tray->item_object_ = g_dbus_connection_register_object(bus, kItemPath, tray->item_info_->interfaces[0],
                                                         &item_vtable, tray.get(), nullptr, &error);
  // A registration id of 0 means failure. When the item fails the menu is not tried and its id
  // stays 0, so the single check below covers both cases with the first error kept.
  if (tray->item_object_ != 0) {
    tray->menu_object_ = g_dbus_connection_register_object(bus, kMenuPath, tray->menu_info_->interfaces[0],
                                                           &menu_vtable, tray.get(), nullptr, &error);
  }
  if (tray->menu_object_ == 0) {
    std::string text = error != nullptr ? error->message : "the tray item could not be put on the bus";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  // Registers now when a watcher is there, and again whenever one appears.
  tray->watcher_watch_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                        on_watcher_appeared, nullptr, tray.get(), nullptr);
  return tray;
}

// Also runs for a half-built tray, hence a check on each field. The watch and the objects go
// first: their callbacks use this tray, and removing the objects needs the connection that is
// released further down.
Tray::~Tray() {
  if (watcher_watch_ != 0) {
    g_bus_unwatch_name(watcher_watch_);
  }
  for (guint object : {item_object_, menu_object_}) {
    if (object != 0) {
      g_dbus_connection_unregister_object(bus_, object);
    }
  }
  if (item_info_ != nullptr) {
    g_dbus_node_info_unref(item_info_);
  }
  if (menu_info_ != nullptr) {
    g_dbus_node_info_unref(menu_info_);
  }
  if (pixmap_ != nullptr) {
    g_variant_unref(pixmap_);
  }
  if (bus_ != nullptr) {
    g_object_unref(bus_);
  }
  if (!icon_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(icon_dir_, ec);
  }
}

// Runs once if the watcher is already there and again after it restarts, since a new watcher knows
// nothing of earlier registrations.
void Tray::on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
  register_with_watcher(bus, static_cast<Tray*>(self)->bus_name_);
}

// The null destination broadcasts to whoever listens. Floating `parameters` are taken over by the
// call, so callers build them inline; null stands for a signal without arguments. The result is
// not looked at.
void Tray::emit(const char* path, const char* interface, const char* signal, GVariant* parameters) const {
  g_dbus_connection_emit_signal(bus_, nullptr, path, interface, signal, parameters, nullptr);
}

// Returns either a floating value or a reference of the caller's own, and GDBus releases both
// correctly. A null result means the name is unknown, and `on_item_property` turns it into an
// error.
GVariant* Tray::item_property(std::string_view name) const {
  if (name == "Category") {
    return g_variant_new_string("ApplicationStatus");
  }
  if (name == "Id") {
    return g_variant_new_string(kTrayIconId);
  }
  if (name == "Title") {
    return g_variant_new_string(title_.c_str());
  }
  if (name == "Status") {
    return g_variant_new_string("Active");
  }
  if (name == "WindowId") {
    return g_variant_new_int32(0);
  }
  if (name == "IconName") {
    return g_variant_new_string(kTrayIconId);
  }
  if (name == "IconThemePath") {
    return g_variant_new_string(icon_dir_.c_str());
  }
  if (name == "IconPixmap") {
    // An extra reference is taken because GDBus drops one after each read; without it the second
    // read would use a freed pixmap.
    return g_variant_ref(pixmap_);
  }
  if (name == "OverlayIconName" || name == "AttentionIconName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") {
    // The fields are icon name, pixmaps, title and body text. The tooltip text goes in as the
    // title and the body stays empty.
    return g_variant_new("(s@a(iiay)ss)", kTrayIconId, empty_pixmaps(), title_.c_str(), "");
  }
  if (name == "ItemIsMenu") {
    // False tells the host that a click should call `Activate` rather than open the menu;
    // `on_item_call` depends on that to show the window.
    return g_variant_new_boolean(FALSE);
  }
  if (name == "Menu") {
    return g_variant_new_object_path(kMenuPath);
  }
  return nullptr;
}

// GDBus expects either a value or a set error, so null must not be returned without filling
// `error`.
GVariant* Tray::on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError** error, gpointer self) {
  GVariant* value = static_cast<Tray*>(self)->item_property(property);
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  }
  return value;
}

void Tray::on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  // Only a (left) click on the icon shows the window; the host opens the menu
  // itself, and the other clicks and the wheel do nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Takes the same path as the menu's show entry, so clicking the icon and choosing that entry
  // have the same effect.
  if (std::string_view(method) == "Activate" && tray->on_menu_) {
    tray->on_menu_(kTrayShowId);
  }
}

// One entry of the menu as (ia{sv}av): the root holds the two items.
GVariant* Tray::menu_item(int id) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == kRootId) {
    // Marks the root as having children. The recursion ends one level down, as the two items add
    // none: id 0 gives (0, {children-display}, [item 1, item 2]).
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    g_variant_builder_add(&children, "v", menu_item(kShowId));
    g_variant_builder_add(&children, "v", menu_item(kQuitId));
  } else {
    // Each id other than the root and the show entry gets the quit label, so callers filter ids
    // with `known` before they come here.
    const std::string& label = id == kShowId ? show_text_ : quit_text_;
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(label.c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  // The result is floating: a container or reply built around it takes it over, while code that
  // only reads it has to sink and release it.
  return g_variant_new("(i@a{sv}@av)", id, g_variant_builder_end(&props), g_variant_builder_end(&children));
}

// Handles the menu's methods by name. Each path answers the invocation exactly once, as the answer
// gives up the invocation; the error branches that return early do so for this reason.
void Tray::on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  std::string_view name(method);
  auto known = [](gint32 id) { return id == kRootId || id == kShowId || id == kQuitId; };
  if (name == "GetLayout") {
    gint32 parent = 0;
    g_variant_get(parameters, "(ii@as)", &parent, nullptr, nullptr);
    if (!known(parent)) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d",
                                            parent);
      return;
    }
    // Sends the whole subtree below `parent` with its full property set, together with the current
    // revision, so the host can match it with the last `LayoutUpdated`.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", tray->revision_, tray->menu_item(parent)));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai@as)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      // Unknown ids are left out instead of failing the call: asking for 1 and 9 returns one
      // entry, for 1.
      if (known(id)) {
        GVariant* item = tray->menu_item(id);
        GVariant* props = g_variant_get_child_value(item, 1);
        g_variant_builder_add(&out, "(i@a{sv})", id, props);
        g_variant_unref(props);
        // The item was only read here, so its floating reference is sunk and dropped at once;
        // `props` held a reference of its own.
        g_variant_unref(g_variant_ref_sink(item));
      }
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    GVariant* value = nullptr;
    // The property is looked up in the same entry the layout sends, so both give the same value.
    // An unknown id, the root and a missing property all leave `value` null and end in the error
    // below.
    if (known(id) && id != kRootId) {
      GVariant* item = g_variant_ref_sink(tray->menu_item(id));
      GVariant* props = g_variant_get_child_value(item, 1);
      value = g_variant_lookup_value(props, property, nullptr);
      g_variant_unref(props);
      g_variant_unref(item);
    }
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s",
                                            property);
      return;
    }
    // The variant wrapper takes its own reference to `value`, so the one from the lookup is
    // released afterwards.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
    g_variant_unref(value);
  } else if (name == "Event" || name == "EventGroup") {
    // The events to act on, gathered first: the handler may end the loop.
    std::vector<gint32> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Sorts one event: unknown ids are reported, clicks are kept, and other events on known
    // entries are dropped. With (1, clicked), (9, clicked) and (2, opened), `errors` holds 9 and
    // `clicked` holds 1.
    auto take = [&](gint32 id, const gchar* event) {
      if (!known(id)) {
        g_variant_builder_add(&errors, "i", id);
      } else if (std::string_view(event) == "clicked") {
        clicked.push_back(id);
      }
    };
    if (name == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(parameters, "(i&s@vu)", &id, &event, nullptr, nullptr);
      take(id, event);
      // A single event has no error list in its answer, so the builder is cleared to free what it
      // holds.
      g_variant_builder_clear(&errors);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_next(events, "(i&s@vu)", &id, &event, nullptr, nullptr)) {
        take(id, event);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    }
    // Runs after the reply has been handed over, so the host is not kept waiting by the handler.
    // Clicks are handled in the order they came, and one on the root does nothing.
    for (gint32 id : clicked) {
      if (id != kRootId && tray->on_menu_) {
        tray->on_menu_(id == kShowId ? kTrayShowId : kTrayQuitId);
      }
    }
  } else if (name == "AboutToShow") {
    // No update is ever pending at this point, because `relabel` announces each change of text as
    // it happens.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
  }
}

// The answers are constants, so the tray pointer is not used.
GVariant* Tray::on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError** error, gpointer) {
  std::string_view name(property);
  if (name == "Version") {
    return g_variant_new_uint32(3);
  }
  if (name == "TextDirection") {
    return g_variant_new_string("ltr");
  }
  if (name == "Status") {
    return g_variant_new_string("normal");
  }
  if (name == "IconThemePath") {
    return g_variant_new_strv(nullptr, 0);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// Each id other than the show entry changes the quit label. The new text and revision are in place
// before the signal, so a host that asks again reads both. From revision 4, the signal carries (5,
// 0), where 0 names the root and so the whole menu, and `GetLayout` then answers with 5.
void Tray::relabel(int id, const std::string& text) {
  (id == kShowId ? show_text_ : quit_text_) = text;
  revision_ += 1;
  emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision_, kRootId));
}

// One string feeds both the `Title` and the `ToolTip` property, hence two signals. They carry no
// text: the host reads the properties again.
void Tray::set_tooltip(const std::string& text) {
  title_ = text;
  emit(kItemPath, kItemInterface, "NewTitle", nullptr);
  emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
}

void Tray::set_show_text(const std::string& text) { relabel(kShowId, text); }

void Tray::set_quit_text(const std::string& text) { relabel(kQuitId, text); }

// ---------------------------------------------------------------- the shell's side

void Shell::start_tray() {
  // Registered before the tray is built. The callbacks hold a plain pointer to the shell, so none
  // may be called once the shell is gone.
  app_.manage(std::make_shared<app::ExitControl>(app::ExitControl{
      .request_exit = [this](int code) { request_exit(code); },
      .request_restart =
          [this] {
            // The restart is requested first, so the request is already made when the loop is told
            // to end.
            platform::request_restart();
            request_exit(app::kQuitExitCode);
          },
      .save_window_states =
          [this] {
            // Shared between both sides because the wait may time out: the posted function can
            // then still fulfil the promise after this one has returned.
            auto saved = std::make_shared<std::promise<void>>();
            auto done = saved->get_future();
            post_to_main([this, saved] {
              save_window_state();
              saved->set_value();
            });
            // Must be called off the main thread, as waiting there would block the loop that has
            // to run the save. A timeout is not reported and the caller simply goes on.
            done.wait_for(kWindowStateWait);
          },
  }));
  auto tray = Tray::build(context_.icon, config::kIconSize, [this](std::string_view id) { on_tray_menu_event(id); });
  if (!tray) {
    // A failed tray ends the program at once with status 101. `_Exit` runs no destructors or exit
    // handlers and need not flush streams, so the message is flushed before it.
    std::fprintf(stderr, "%s\n", fmt::format("failed to setup app: {}", tray.error()).c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  tray_ = *tray;
  app_.manage(std::make_shared<app::TrayHandles>(app::TrayHandles{tray_}));
}

// Clicks on the icon and on the menu both end here; an id that is neither of the two is ignored.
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
  // Undoes minimising first, then makes a hidden window visible, and last raises it and asks for
  // focus; each step covers a state the window may have been left in.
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
  // Later requests do not change the status: if the page asks for 5 and the watchdog follows with
  // the normal quit code, 5 remains.
  if (!exit_code_) {
    exit_code_ = code;
  }
  // During shutdown `finish_quit_handshake` runs a loop of its own, which quitting the application
  // does not end.
  if (shutdown_loop_ != nullptr) {
    g_main_loop_quit(shutdown_loop_);
  }
  g_application_quit(G_APPLICATION(gapp_));
}

// Needs a live view, which both callers check first. Setting the flag here makes a later
// termination signal end the program directly, whichever caller asked.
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
  // Keeps the signal source installed; if it were removed, a second signal would never reach the
  // branch above.
  return G_SOURCE_CONTINUE;
}

void Shell::finish_quit_handshake() {
  // A status already recorded means the exit was decided, so the page is not asked again; without
  // a view there is no page to ask.
  if (exit_code_ || view_ == nullptr) {
    return;
  }
  ask_page_to_quit();
  // Stored in the member before it runs, because `end_loop` finds it there when the page answers.
  shutdown_loop_ = g_main_loop_new(nullptr, FALSE);
  // The timer gets only the loop and leaves `exit_code_` alone, so an empty status after the run
  // shows that the delay expired.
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
  // Cleared so that a late `end_loop` does not quit a loop that has been freed.
  shutdown_loop_ = nullptr;
}

void Shell::request_quit() {
  // With no page to wait for, the exit is requested directly and no watchdog is needed.
  if (view_ == nullptr) {
    request_exit(app::kQuitExitCode);
    return;
  }
  ask_page_to_quit();
  try {
    // The thread touches no shell member: if the loop has already ended, the
    // posted request is simply never run.
    std::thread([self = this] {
      // Sleeps on its own thread, so the main loop stays free to run the page's saving. If
      // `quit_app` came first, the late `end_loop` does not change its status.
      std::this_thread::sleep_for(kWatchdogDelay);
      post_to_main([self] { self->end_loop(app::kQuitExitCode); });
    }).detach();
  } catch (const std::system_error& e) {
    // Without the watchdog a page that never answers could keep the program open, so failing to
    // start the thread ends it with status 101.
    std::fprintf(stderr, "%s\n", fmt::format("failed to spawn thread: {}", e.what()).c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

// Asks the bus anew on each call, since the host can come and go while the program runs. The tray
// check comes first and spares the blocking bus call when there is no tray.
bool Shell::close_hides_window() const { return tray_ != nullptr && tray_host_present(); }

}  // namespace corvane::platform::gtk
