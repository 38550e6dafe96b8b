#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// File's Print ("win.print"): the page through WebKit's print operation, with the system's print
// dialog over the window.
void add_print(GtkApplicationWindow* window, WebKitWebView* view);

// A page's own window.print(), through the same dialog, counted among the open dialogs: the page's
// web process waits for it.
void handle_page_print(WebKitWebView* view);

// The print dialog runs a main loop of its own, which an exit request does not end: an exit that
// cannot wait for the user cancels it.
void cancel_print_dialogs();

}  // namespace quorbit::shell::gtk
