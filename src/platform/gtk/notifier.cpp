#include "platform/gtk/notifier.h"

#include <gio/gio.h>
#include <unistd.h>

namespace corvane::platform::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Let the server pick the display time: the program sets no timeout of its own.
constexpr gint32 kServerDefaultTimeout = -1;

app::NotifyError take_error(GError* error, const char* fallback) {
  app::NotifyError out{error != nullptr ? error->message : fallback};
  g_clear_error(&error);
  return out;
}

class DesktopNotifier final : public app::Notifier {
 public:
  DesktopNotifier(std::string app_name, std::string desktop_entry)
      : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;
  ~DesktopNotifier() override {
    if (bus_ != nullptr) {
      g_object_unref(bus_);
    }
  }

  std::expected<void, app::NotifyError> show(const app::Notification& n) override {
    if (bus_ == nullptr) {
      GError* error = nullptr;
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (bus_ == nullptr) {
        return std::unexpected(take_error(error, "no session bus"));
      }
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The same attribution hints libnotify sends.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(static_cast<gint64>(::getpid())));
    const char* body = n.body ? n.body->c_str() : "";
    GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0U, "", n.title.c_str(), body, &actions,
                                   &hints, kServerDefaultTimeout);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kService, kPath, kInterface, "Notify", args,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                  &error);
    if (reply == nullptr) {
      return std::unexpected(take_error(error, "notification not shown"));
    }
    g_variant_unref(reply);
    return {};
  }

 private:
  // Set once at construction.
  std::string app_name_;
  std::string desktop_entry_;
  // Main thread only.
  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::shared_ptr<app::Notifier> make_desktop_notifier(std::string app_name, std::string desktop_entry) {
  return std::make_shared<DesktopNotifier>(std::move(app_name), std::move(desktop_entry));
}

}  // namespace corvane::platform::gtk
