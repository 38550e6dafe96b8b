#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/error.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/notifications.hpp"

namespace quorbit::shell::gtk {

// Notifications through org.gtk.Notifications, which GNOME Shell serves for the applications it
// knows by their desktop entry. A click there comes back as an activation of the application
// carrying the desktop's startup id, so the window the click brings back may come to the front;
// GNOME 43 sends org.freedesktop.Notifications clicks without any token.
//
// A click is believed only from the service's owner, and only for a notification this program
// showed: the application action that carries it names the notification by a random key that
// only the service was given, and calls of that action from any other sender are refused on the
// bus's own thread, before GApplication sees them.
class AppNotifications {
 public:
  // `on_click` runs on the main thread with the key of the clicked notification. Without a
  // registered application on the bus the service is never used.
  AppNotifications(GApplication* application, std::function<void(const std::string&)> on_click);
  ~AppNotifications();
  AppNotifications(const AppNotifications&) = delete;
  AppNotifications& operator=(const AppNotifications&) = delete;

  // Follows the service's owner on `bus`; `known` runs once the bus has said whether the service
  // is there. forget() when that connection goes.
  void watch(GDBusConnection* bus, std::function<void()> known);
  void forget();
  // Whether the bus has said, since watch(), whether the service is there.
  bool known() const { return known_; }
  // The service is there (perhaps refusing this program).
  bool served() const;
  // The service is there and has not refused this program since it took the name.
  bool usable() const;
  // Shows the notification under a new key; `done` gets the key, or the service's error. A
  // service that does not know the program makes usable() false until its owner changes.
  void show(GDBusConnection* bus, const AppNotification& notification,
            std::function<void(Result<std::string>)> done);

 private:
  struct Gate;
  struct PendingAdd;

  void owner_is(const std::string& owner);
  void answered();
  static void on_added(GObject* source, GAsyncResult* result, gpointer data);
  static void on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
  static void on_owner_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_action(GSimpleAction*, GVariant* parameter, gpointer self);

  GApplication* application_;
  std::function<void(const std::string&)> on_click_;
  std::shared_ptr<Gate> gate_;
  GObjectPtr<GSimpleAction> action_;
  GObjectPtr<GDBusConnection> application_bus_;
  guint filter_id_ = 0;
  guint watch_id_ = 0;
  unsigned owner_generation_ = 0;
  bool refused_ = false;
  bool known_ = false;
  std::function<void()> on_known_;
};

}  // namespace quorbit::shell::gtk
