#pragma once

#include <gio/gio.h>

namespace quorbit::shell::gtk {

// Answers calls to the menu at `menu_path` that ask for more than the menu call limits allow with
// an error, on the bus's own thread, before they reach the menu server on the main loop. Gives
// the filter's id for g_dbus_connection_remove_filter. `menu_path` must outlive the filter.
guint guard_menu_calls(GDBusConnection* bus, const char* menu_path);

}  // namespace quorbit::shell::gtk
