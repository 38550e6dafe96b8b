#include "shell/gtk/windows/tab_handoff.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr const char* page_key_time = "quorbit-page-key-time";
constexpr const char* page_key_value = "quorbit-page-key-value";

bool is_tab(const GdkEventKey* event) {
  return event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab ||
         event->keyval == GDK_KEY_KP_Tab;
}

guint key_value(const GdkEventKey* event) {
  return event->keyval | (event->type == GDK_KEY_RELEASE ? 1u << 31 : 0u);
}

// What the page saw last: the window tells the view's copy of a key from a new one by it.
gboolean on_view_key(GtkWidget* view, GdkEventKey* event, gpointer) {
  GObject* window = G_OBJECT(gtk_widget_get_toplevel(view));
  g_object_set_data(window, page_key_time, GUINT_TO_POINTER(event->time | 1u));
  g_object_set_data(window, page_key_value, GUINT_TO_POINTER(key_value(event)));
  return FALSE;
}

gboolean on_window_key(GtkWidget* window, GdkEventKey* event, gpointer view) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (focus == nullptr || focus == GTK_WIDGET(view)) {
    return FALSE;
  }
  const guint time = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), page_key_time));
  const guint value = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), page_key_value));
  if (time == 0 || time != (event->time | 1u) || value != key_value(event)) {
    return FALSE;
  }
  g_object_set_data(G_OBJECT(window), page_key_time, nullptr);
  // The view, marked to pass it on, hands it to its parent class, which does nothing with it.
  gtk_widget_event(GTK_WIDGET(view), reinterpret_cast<GdkEvent*>(event));
  return is_tab(event) && event->type == GDK_KEY_PRESS ? TRUE : FALSE;
}

}  // namespace

void keep_keys_handed_back_by_the_page(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_view_key), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_view_key), nullptr);
  // One pair of window handlers, following the view the window shows now.
  g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_window_key), nullptr);
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_window_key), view,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(window, "key-release-event", G_CALLBACK(on_window_key), view,
                          G_CONNECT_DEFAULT);
}

}  // namespace quorbit::shell::gtk
