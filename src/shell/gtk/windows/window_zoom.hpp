#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/windows/window_memory_store.hpp"

namespace quorbit::shell::gtk {

// The window's zoom, remembered under its label: sets the remembered level on the web view and
// adds the actions behind View's Zoom In, Zoom Out and Actual Size ("win.zoom-in",
// "win.zoom-out", "win.actual-size").
void add_zoom(GtkApplicationWindow* window, WebKitWebView* view, WindowMemoryStore& memory,
              const std::string& label);

}  // namespace quorbit::shell::gtk
