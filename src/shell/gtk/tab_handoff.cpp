#include "shell/gtk/tab_handoff.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr const char* page_tab_key = "quorbit-page-tab-time";

bool is_tab(const GdkEventKey* event) {
  return event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab ||
         event->keyval == GDK_KEY_KP_Tab;
}

// The page sees the Tab first: its time tells the window's copy of it from a new one.
gboolean on_view_key(GtkWidget* view, GdkEventKey* event, gpointer) {
  if (is_tab(event)) {
    g_object_set_data(G_OBJECT(gtk_widget_get_toplevel(view)), page_tab_key,
                      GUINT_TO_POINTER(event->time | 1u));
  }
  return FALSE;
}

gboolean on_window_key(GtkWidget* window, GdkEventKey* event, gpointer view) {
  if (!is_tab(event)) {
    return FALSE;
  }
  const guint page_tab = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), page_tab_key));
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  const bool left_page = focus != nullptr && focus != GTK_WIDGET(view);
  if (page_tab != 0 && page_tab == (event->time | 1u) && left_page) {
    g_object_set_data(G_OBJECT(window), page_tab_key, nullptr);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void keep_tab_to_one_move(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_view_key), nullptr);
  // One window handler, following the view the window shows now.
  g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_window_key), nullptr);
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_window_key), view,
                          G_CONNECT_DEFAULT);
}

}  // namespace quorbit::shell::gtk
