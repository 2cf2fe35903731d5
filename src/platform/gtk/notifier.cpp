#include "platform/gtk/notifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <memory>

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

// One notification on its way: what to send and whom to tell. Owned by the
// pending GIO call; freed when its callback has run.
class DesktopNotifier;

struct Sending {
  std::shared_ptr<DesktopNotifier> notifier;
  GVariant* args;  // a reference of our own, dropped when done
  app::NotifyDone done;
};

class DesktopNotifier final : public app::Notifier, public std::enable_shared_from_this<DesktopNotifier> {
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

  // Nothing here waits: the bus connection and the Notify call both complete
  // on the main loop, so a service that never answers (GIO gives up after its
  // default time-out) cannot freeze the window.
  void show(const app::Notification& n, app::NotifyDone done) override {
    auto* sending = new Sending{shared_from_this(), g_variant_ref_sink(notify_args(n)), std::move(done)};
    if (bus_ != nullptr) {
      send(sending);
      return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &DesktopNotifier::on_bus, sending);
  }

 private:
  GVariant* notify_args(const app::Notification& n) const {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The same attribution hints libnotify sends.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(static_cast<gint64>(::getpid())));
    const char* body = n.body ? n.body->c_str() : "";
    return g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0U, "", n.title.c_str(), body, &actions, &hints,
                         kServerDefaultTimeout);
  }

  void send(Sending* sending) {
    g_dbus_connection_call(bus_, kService, kPath, kInterface, "Notify", sending->args, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &DesktopNotifier::on_reply, sending);
  }

  static void finish(Sending* sending, std::expected<void, app::NotifyError> outcome) {
    g_variant_unref(sending->args);
    app::NotifyDone done = std::move(sending->done);
    delete sending;
    done(std::move(outcome));
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* sending = static_cast<Sending*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
      finish(sending, std::unexpected(take_error(error, "no session bus")));
      return;
    }
    DesktopNotifier& self = *sending->notifier;
    if (self.bus_ == nullptr) {
      self.bus_ = bus;
    } else {
      g_object_unref(bus);
    }
    self.send(sending);
  }

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* sending = static_cast<Sending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      finish(sending, std::unexpected(take_error(error, "notification not shown")));
      return;
    }
    g_variant_unref(reply);
    finish(sending, {});
  }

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
