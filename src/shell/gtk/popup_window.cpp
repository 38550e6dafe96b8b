/*
 * Makes the web view for a page's popup at once but gives it a window only when WebKit reports it
 * ready, since the size the page asked for is known by then. The page's close request destroys
 * that window, and the view inside goes with it.
 */
#include "shell/gtk/popup_window.hpp"

namespace quorbit::shell::gtk {
namespace {

void show_when_ready(WebKitWebView* popup, gpointer) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  int width = 600;
  int height = 700;
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
  // Both sides must be positive: a request of 800 by 0 still opens at 600 by 700.
  if (geometry.width > 0 && geometry.height > 0) {
    width = geometry.width;
    height = geometry.height;
  }
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_object_bind_property(popup, "title", window, "title", G_BINDING_SYNC_CREATE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(popup));
  gtk_widget_show_all(window);
}

void close_window(WebKitWebView* popup, gpointer) {
  // Before the popup is shown it has no window and is its own toplevel, so nothing is destroyed.
  if (GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(popup)); GTK_IS_WINDOW(window)) {
    gtk_widget_destroy(window);
  }
}

}  // namespace

GtkWidget* open_popup(WebKitWebView* opener) {
  GtkWidget* popup =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                              webkit_web_view_get_settings(opener), nullptr));
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(show_when_ready), nullptr);
  g_signal_connect(popup, "close", G_CALLBACK(close_window), nullptr);
  return popup;
}

}  // namespace quorbit::shell::gtk
