#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/error.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/tray.hpp"
#include "shell/tray/tray_presence.hpp"

namespace quorbit::shell::gtk {

// The tray icon as the desktop's status area expects it on Linux: an org.kde.StatusNotifierItem
// on the session bus, registered with the StatusNotifierWatcher (again whenever the watcher
// comes back, as after a panel restart), its menu served over com.canonical.dbusmenu. Lives on
// the main thread.
class StatusNotifierItem {
 public:
  StatusNotifierItem(TrayIconSpec spec, std::function<void(const std::string& id)> on_menu_item,
                     std::function<void(const TrayIconEvent&)> on_event);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Exports the item and its menu on the bus. Without a bus there is no tray: not an error.
  Result<void> start(GDBusConnection* bus);

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* property, GError** error,
                                   gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  void report(const TrayReport& report);
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  void build_menu();
  GVariant* icon_pixmaps() const;

  TrayIconSpec spec_;
  std::function<void(const std::string&)> on_menu_item_;
  std::function<void(const TrayIconEvent&)> on_event_;
  GObjectPtr<GDBusConnection> bus_;
  std::string bus_name_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  guint guard_id_ = 0;
  GObjectPtr<DbusmenuServer> menu_server_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
  std::vector<unsigned char> argb_;  // the icon as the protocol wants it: ARGB32, big-endian
  int icon_width_ = 0;
  int icon_height_ = 0;
  TrayPresence presence_ = TrayPresence::unknown;
  TrayDepartures departures_;
};

}  // namespace quorbit::shell::gtk
