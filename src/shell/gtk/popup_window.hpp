#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// A plain window that a page opened for a page allowed in place (a sign-in provider, a video):
// a web view related to the opener, so window.opener works, shown once the web view is ready.
// It is not registered: no label, no handlers, no part in the application's window tracking.
GtkWidget* open_popup(WebKitWebView* opener);

}  // namespace quorbit::shell::gtk
