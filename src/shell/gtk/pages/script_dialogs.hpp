#pragma once

#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// Answers a page's alert(), confirm() and prompt() with a native dialog attached to the page's
// window, so the page gets the user's real answer (a confirm() before a destructive action must
// be able to say no). Returns TRUE when it took the dialog over.
gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer);

}  // namespace quorbit::shell::gtk
