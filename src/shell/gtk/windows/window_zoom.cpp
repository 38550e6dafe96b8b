/*
 * Gives a window its zoom actions and remembers the level under the window's label. Adding them
 * first applies the stored level to the view; each action then works out a new level, applies it
 * and stores it through one shared Zoom that the window owns.
 */
#include "shell/gtk/windows/window_zoom.hpp"

#include <memory>

#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

struct Zoom {
  WebKitWebView* view;  // the window's own, gone with the window and with this
  WindowMemoryStore& memory;
  std::string label;

  // The one place where view and store change together, so the remembered level follows each
  // action.
  void set(double level) {
    webkit_web_view_set_zoom_level(view, level);
    memory.update(label, [level](RememberedWindow& window) { window.zoom = level; });
  }
};

void zoom_in(GSimpleAction*, GVariant*, gpointer data) {
  auto* zoom = static_cast<Zoom*>(data);
  // Steps from the level the view has now, not from the stored one.
  zoom->set(next_zoom(webkit_web_view_get_zoom_level(zoom->view), ZoomStep::in));
}
void zoom_out(GSimpleAction*, GVariant*, gpointer data) {
  auto* zoom = static_cast<Zoom*>(data);
  zoom->set(next_zoom(webkit_web_view_get_zoom_level(zoom->view), ZoomStep::out));
}
void actual_size(GSimpleAction*, GVariant*, gpointer data) {
  static_cast<Zoom*>(data)->set(1.0);
}

}  // namespace

// Can run again on the same window for another view: actions of the same name replace the old
// ones, and only afterwards does setting the object data free the old Zoom they pointed to.
void add_zoom(GtkApplicationWindow* window, WebKitWebView* view, WindowMemoryStore& memory,
              const std::string& label) {
  webkit_web_view_set_zoom_level(view, memory.get(label).zoom);
  auto zoom = std::make_unique<Zoom>(Zoom{view, memory, label});
  const struct {
    const char* name;
    void (*activate)(GSimpleAction*, GVariant*, gpointer);
  } actions[] = {{"zoom-in", zoom_in}, {"zoom-out", zoom_out}, {"actual-size", actual_size}};
  for (const auto& [name, activate] : actions) {
    // The window's action map takes its own reference, so this one may end with each turn of the
    // loop.
    auto action = adopt(g_simple_action_new(name, nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(activate), zoom.get());
    g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action.get()));
  }
  // The actions' data lives as long as the window.
  g_object_set_data_full(G_OBJECT(window), "quorbit-zoom", zoom.release(),
                         [](gpointer data) { std::unique_ptr<Zoom>(static_cast<Zoom*>(data)); });
}

}  // namespace quorbit::shell::gtk
