/*
 * Moves a web view out of its container into an overlay that takes its old place, with a progress
 * bar laid over the view. From then on two property notifications of the view drive the bar: one
 * sets how full it is, the other whether it shows. The bar travels as the handlers' data, so
 * nothing is kept here but the style, which is added once for all windows.
 */
#include "shell/gtk/pages/load_progress.hpp"

#include "shell/gtk/support/accessibility.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr const char* style_class = "quorbit-load-progress";
constexpr const char* style = R"(
progressbar.quorbit-load-progress trough,
progressbar.quorbit-load-progress progress { min-height: 3px; border: none; border-radius: 0; }
progressbar.quorbit-load-progress trough { background: transparent; }
progressbar.quorbit-load-progress progress { background: #4f46e5; }
)";

void install_style_once() {
  // The static's initializer runs on the first call only, so further windows add no second
  // provider to the screen.
  static const bool installed = [] {
    auto provider = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), style, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
  }();
  (void)installed;
}

void on_progress(WebKitWebView* view, GParamSpec*, gpointer bar) {
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar),
                                webkit_web_view_get_estimated_load_progress(view));
}

void on_loading(WebKitWebView* view, GParamSpec*, gpointer bar) {
  gtk_widget_set_visible(GTK_WIDGET(bar), webkit_web_view_is_loading(view));
}

}  // namespace

void add_load_progress(WebKitWebView* view) {
  install_style_once();
  GtkWidget* widget = GTK_WIDGET(view);
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr) {
    return;
  }
  // Read before the view is removed, which loses its place in the box.
  int position = -1;
  if (GTK_IS_BOX(parent)) {
    gtk_container_child_get(GTK_CONTAINER(parent), widget, "position", &position, nullptr);
  }
  GtkWidget* overlay = gtk_overlay_new();
  // The container may hold the last reference; without this one the removal could destroy the
  // view.
  g_object_ref(widget);
  gtk_container_remove(GTK_CONTAINER(parent), widget);
  gtk_container_add(GTK_CONTAINER(overlay), widget);
  g_object_unref(widget);

  GtkWidget* bar = gtk_progress_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), style_class);
  set_accessible_name(bar, "Loading the page");
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  // Keeps a show_all on the window from revealing the bar while nothing loads.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), bar, TRUE);
  // Tied to the bar, so the handlers go when the window does.
  g_signal_connect_object(view, "notify::estimated-load-progress", G_CALLBACK(on_progress), bar,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(view, "notify::is-loading", G_CALLBACK(on_loading), bar,
                          G_CONNECT_DEFAULT);

  if (GTK_IS_BOX(parent)) {
    gtk_box_pack_start(GTK_BOX(parent), overlay, TRUE, TRUE, 0);
    // Packing appends: for the second of three children the overlay lands at 2 and moves back to
    // 1.
    gtk_box_reorder_child(GTK_BOX(parent), overlay, position);
  } else {
    gtk_container_add(GTK_CONTAINER(parent), overlay);
  }
  gtk_widget_show(overlay);
  // A load already under way has sent its notification before the handlers were connected.
  on_loading(view, nullptr, bar);
}

}  // namespace quorbit::shell::gtk
