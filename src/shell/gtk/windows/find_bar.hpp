#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// The window's search bar for the page: it opens with Edit's Find ("win.find"), searches as the
// user types, goes to the next match with Enter or Ctrl+G and to the previous one with Shift,
// shows the number of matches, and closes with Escape. Packed first into `box`, above the page.
void add_find_bar(GtkApplicationWindow* window, GtkBox* box, WebKitWebView* view);

// Points the window's find bar at the view that replaced the one it searched (after a crash).
void set_find_bar_view(GtkApplicationWindow* window, WebKitWebView* view);

}  // namespace quorbit::shell::gtk
