#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// When Tab passes the page's last control, WebKit moves the keyboard out of the page to the
// window's next widget itself, and then hands the same Tab back to the window as a key the page
// left alone, which would move the focus once more, past the widget it has just reached (the
// download panel's Cancel, say, back into the page). The window drops that second Tab. Call it
// for each web view the window shows.
void keep_tab_to_one_move(GtkWindow* window, WebKitWebView* view);

}  // namespace quorbit::shell::gtk
