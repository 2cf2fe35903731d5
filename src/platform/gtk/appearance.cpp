// The page follows the desktop's dark/light preference: the settings portal's
// "color-scheme" becomes GTK's prefer-dark setting, which WebKit reports to
// the page as prefers-color-scheme.
#include "platform/gtk/shell.h"

namespace corvane::platform::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr int kPortalTimeoutMs = 2000;

// The portal's value: 0 no preference, 1 prefer dark, 2 prefer light. Read
// wraps it in one or two variants, depending on the portal's version.
void apply_color_scheme(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const gboolean dark = g_variant_get_uint32(inner) == 1 ? TRUE : FALSE;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  g_variant_unref(inner);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  // No portal (or no such setting): the GTK default stays.
  if (reply == nullptr) {
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  apply_color_scheme(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) {
    apply_color_scheme(value);
  }
  g_variant_unref(value);
}

}  // namespace

void Shell::follow_color_scheme() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gapp_));
  if (bus == nullptr) {
    return;
  }
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
  // Asked without auto-start: where no portal runs, none is started for us.
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, nullptr, on_read, nullptr);
}

}  // namespace corvane::platform::gtk
