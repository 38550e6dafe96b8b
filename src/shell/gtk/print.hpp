#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// File's Print ("win.print"): the page through WebKit's print operation, with the system's print
// dialog over the window.
void add_print(GtkApplicationWindow* window, WebKitWebView* view);

}  // namespace quorbit::shell::gtk
