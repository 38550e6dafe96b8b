#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorbit::shell {
class App;
}

namespace quorbit::shell::gtk {

// A plain window that a page opened for a page allowed in place (a sign-in provider, a video):
// a web view related to the opener, so window.opener works, shown once the web view is ready.
// It is not registered: no label, no handlers, no part in the application's window tracking.
// It loads only https pages, hands the browser schemes to the desktop's default handler through
// `app`, and names its host and padlock state in its title.
GtkWidget* open_popup(WebKitWebView* opener, App& app);

}  // namespace quorbit::shell::gtk
