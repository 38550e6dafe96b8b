#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/gtk/windows/window_memory_store.hpp"

namespace quorbit::shell::gtk {

// Gives the window the size, maximised state and (where the windowing system allows a program to
// place windows) the position its label had when it was last closed, kept on screen; with
// nothing remembered, the configured size, centred if so configured. Then follows the window's
// changes into the store.
void restore_window_geometry(GtkWindow* window, WindowMemoryStore& memory, const std::string& label,
                             int default_width, int default_height, bool center);

}  // namespace quorbit::shell::gtk
