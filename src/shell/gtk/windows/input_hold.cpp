/*
 * Blocks a window's content behind an info bar and later restores it. The state lives as object
 * data on the window itself, and a stored bar means a hold is in force. The first call with a
 * reason notes the focused widget and builds the bar; later ones reuse it. A call without a reason
 * undoes this, or does nothing if no bar is stored.
 */
#include "shell/gtk/windows/input_hold.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr char BAR_KEY[] = "quorbit-input-hold-bar";
constexpr char LABEL_KEY[] = "quorbit-input-hold-label";
constexpr char FOCUS_KEY[] = "quorbit-input-hold-focus";

void set_content_sensitive(GtkBox* box, GtkWidget* bar, bool sensitive) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (child->data != bar) {
      gtk_widget_set_sensitive(GTK_WIDGET(child->data), sensitive);
    }
  }
  g_list_free(children);
}

}  // namespace

void hold_window_input(GtkWindow* window, const std::optional<std::string>& reason) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (child == nullptr || !GTK_IS_BOX(child)) {
    return;
  }
  auto* box = GTK_BOX(child);
  auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), BAR_KEY));
  if (!reason) {
    if (bar == nullptr) {
      return;
    }
    gtk_widget_destroy(bar);
    g_object_set_data(G_OBJECT(window), BAR_KEY, nullptr);
    g_object_set_data(G_OBJECT(window), LABEL_KEY, nullptr);
    // The bar is gone, so no child is left out. This comes before the focus, which an insensitive
    // widget cannot take.
    set_content_sensitive(box, nullptr, true);
    // The widget may have left the window during the hold; the stored reference keeps the pointer
    // valid for this check.
    if (auto* focus = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), FOCUS_KEY));
        focus != nullptr && gtk_widget_get_toplevel(focus) == GTK_WIDGET(window)) {
      gtk_widget_grab_focus(focus);
    }
    g_object_set_data(G_OBJECT(window), FOCUS_KEY, nullptr);
    return;
  }
  if (bar == nullptr) {
    // Kept while the hold lasts, so the keys go back where they went once it is lifted.
    if (GtkWidget* focus = gtk_window_get_focus(window)) {
      g_object_set_data_full(G_OBJECT(window), FOCUS_KEY, g_object_ref(focus), g_object_unref);
    }
    bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(box, bar, 0);
    gtk_widget_show_all(bar);
    g_object_set_data(G_OBJECT(window), BAR_KEY, bar);
    g_object_set_data(G_OBJECT(window), LABEL_KEY, label);
  }
  auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), LABEL_KEY));
  gtk_label_set_text(GTK_LABEL(label), reason->c_str());
  // Done on every call with a reason, so a child added to the box since the last one is held too.
  set_content_sensitive(box, bar, false);
}

}  // namespace quorbit::shell::gtk
