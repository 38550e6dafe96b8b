#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// The web view sends each key to its page first and hands the keys the page leaves alone back to
// the window, marking itself to pass on the next key it sees. When the keyboard has moved out of
// the view meanwhile (Tab past the page's last control, which WebKit follows by moving the focus
// itself; Ctrl+F opening the find bar), that key reaches another widget and the mark stays, so
// the next key typed into the page would be lost. The window gives such a key to the view first,
// which clears the mark, and drops a Tab that has already moved the focus, so that the keyboard
// lands on the widget after the page (the download panel's Cancel, say) and stays there. Call it
// for each web view the window shows.
void keep_keys_handed_back_by_the_page(GtkWindow* window, WebKitWebView* view);

}  // namespace quorbit::shell::gtk
