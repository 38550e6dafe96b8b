#pragma once

#include <gtk/gtk.h>

#include "shell/message_dialog.hpp"

namespace quorbit::shell::gtk {

// Main thread only. A non-modal message dialog; the answer runs on a thread of its own. Escape,
// the window manager's close and the parent's destruction all answer false.
void show_message_dialog(GtkWindow* parent, MessageDialogRequest request,
                         MessageDialogAnswer answer);

}  // namespace quorbit::shell::gtk
