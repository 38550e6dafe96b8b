#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace quorbit::shell::gtk {

class WindowHost;

// A plain window that a page opened for a page allowed in place (a sign-in provider, a video):
// a web view related to the opener, so window.opener works, shown once the web view is ready.
// It is not registered: no label, no handlers, no part in the application's window tracking. Its
// page is asked like an admin page before it closes and before the program ends, and its dialogs
// are an admin page's. It loads only https pages, hands the browser schemes to the desktop's
// default handler through `app`, and names its host and padlock state in its title.
GtkWidget* open_popup(WebKitWebView* opener, WindowHost& app, const std::string& opener_label);

}  // namespace quorbit::shell::gtk
