#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace quorbit::shell::gtk {

// With a reason: the window's content (the children of the box that is its child) takes no
// keys, clicks or drops, and a bar above it says why; its page keeps what it holds. Without one:
// the bar goes, and the content takes input again with the focus where it was. Given again, the
// reason replaces the bar's text.
void hold_window_input(GtkWindow* window, const std::optional<std::string>& reason);

}  // namespace quorbit::shell::gtk
