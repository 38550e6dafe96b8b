/*
 * Puts a window back where its label was last seen, then keeps the store up to date from the
 * window's own events. Restoring reads the remembered entry, fits it to the monitors' work areas
 * and applies size, position and maximised state. From then on, configure events record size and
 * position, and state events record maximising. Both handlers share one Tracker, which the window
 * owns.
 */
#include "shell/gtk/windows/window_geometry.hpp"

#include <memory>
#include <vector>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace quorbit::shell::gtk {
namespace {

// Holds the store by reference, so the store must outlive each window tracked.
struct Tracker {
  WindowMemoryStore& memory;
  std::string label;
};

// Asked at run time as well as at build time: a GTK built with X11 support may still be running on
// Wayland, where a program cannot position its toplevels.
bool can_place_windows(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  (void)window;
  return false;
#endif
}

std::vector<Rectangle> work_areas(GtkWindow* window) {
  std::vector<Rectangle> areas;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return areas;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* tracker = static_cast<Tracker*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  // A maximised or full-screen window keeps the size to go back to.
  GdkWindow* surface = gtk_widget_get_window(widget);
  // A window of 900 by 600 maximised to 1920 by 1080 thus stays remembered as 900 by 600.
  if (surface != nullptr && (gdk_window_get_state(surface) &
                             (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0) {
    return FALSE;
  }
  int width = 0;
  int height = 0;
  // Measured the same way as the default size set on restoring, so the window does not grow or
  // shrink from one run to the next.
  gtk_window_get_size(window, &width, &height);
  // Left empty where windows cannot be placed; the update below then clears a position stored
  // earlier.
  std::optional<int> x;
  std::optional<int> y;
  if (can_place_windows(window)) {
    int left = 0;
    int top = 0;
    gtk_window_get_position(window, &left, &top);
    x = left;
    y = top;
  }
  // Capturing by reference works because update runs the change before it returns.
  tracker->memory.update(tracker->label, [&](RememberedWindow& remembered) {
    remembered.width = width;
    remembered.height = height;
    remembered.x = x;
    remembered.y = y;
  });
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* tracker = static_cast<Tracker*>(data);
  // Other state changes, such as gaining focus, arrive here too and must leave the stored flag
  // alone.
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    tracker->memory.update(tracker->label,
                           [maximized](RememberedWindow& window) { window.maximized = maximized; });
  }
  return FALSE;
}

}  // namespace

void restore_window_geometry(GtkWindow* window, WindowMemoryStore& memory, const std::string& label,
                             int default_width, int default_height, bool center) {
  const RememberedWindow remembered = memory.get(label);
  const Placement placement =
      place_window(remembered, default_width, default_height, work_areas(window));
  gtk_window_set_default_size(window, placement.width, placement.height);
  if (placement.x && placement.y && can_place_windows(window)) {
    gtk_window_move(window, *placement.x, *placement.y);
  } else if (center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  // The default size is set before this, so it is what the window returns to when unmaximised.
  if (remembered.maximized) {
    gtk_window_maximize(window);
  }
  auto tracker = std::make_unique<Tracker>(Tracker{memory, label});
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), tracker.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), tracker.get());
  // Ownership passes to the window here, and the handlers' pointer stays valid until the window is
  // finalised.
  g_object_set_data_full(
      G_OBJECT(window), "quorbit-geometry", tracker.release(),
      [](gpointer data) { std::unique_ptr<Tracker>(static_cast<Tracker*>(data)); });
}

}  // namespace quorbit::shell::gtk
