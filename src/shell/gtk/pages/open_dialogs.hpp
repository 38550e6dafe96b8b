#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace quorbit::shell::gtk {

// The script and print dialogs open in any window of the program. While one is open its page's
// script waits for the user, and since the admin windows and their popups share one web process,
// so does every other page: nothing they are asked meanwhile can be answered. Main thread only.
class OpenDialogs {
 public:
  // `window`: the dialog itself, or the window that a dialog of GTK's own (print) runs over.
  static void opened(GtkWindow* window);
  static void closed(GtkWindow* window);
  static bool any();
  // Brings every open dialog to the front, each with the window it belongs to.
  static void bring_forward();
  // Told when the first dialog opens (true) and when the last one closes (false).
  static void set_listener(std::function<void(bool any_open)> listener);
};

}  // namespace quorbit::shell::gtk
