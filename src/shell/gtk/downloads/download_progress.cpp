/*
 * Builds a panel over the web view's overlay, moves its bar as the owner reports progress, and
 * passes a click on the button to the callback given at construction. Either the owner or the
 * window may end first, so the panel is held by a reference of its own and checked before use.
 */
#include "shell/gtk/downloads/download_progress.hpp"

#include <fmt/format.h>

#include "shell/gtk/support/accessibility.hpp"

namespace quorbit::shell::gtk {

DownloadProgress::DownloadProgress(WebKitWebView* view, const std::string& name,
                                   std::function<void()> cancel)
    : cancel_(std::move(cancel)) {
  // The web view sits in an overlay (the load-progress bar's); a view elsewhere shows no panel.
  GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view));
  // panel_ and bar_ then stay null, and set_fraction and the destructor do nothing.
  if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) {
    return;
  }
  panel_ = retain(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  GtkWidget* panel = panel_.get();
  gtk_widget_set_name(panel, "download-progress");
  gtk_style_context_add_class(gtk_widget_get_style_context(panel), "osd");
  gtk_widget_set_halign(panel, GTK_ALIGN_END);
  gtk_widget_set_valign(panel, GTK_ALIGN_END);
  gtk_widget_set_margin_end(panel, 12);
  gtk_widget_set_margin_bottom(panel, 12);
  gtk_container_set_border_width(GTK_CONTAINER(panel), 8);

  GtkWidget* label = gtk_label_new(name.c_str());
  // Shortening in the middle keeps the file's extension in sight.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 30);
  bar_ = gtk_progress_bar_new();
  gtk_widget_set_valign(bar_, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(bar_, 120, -1);
  // The bar's value is the share received; its name says of what.
  set_accessible_name(bar_, fmt::format("Downloading {}", name));
  GtkWidget* button = gtk_button_new_with_label("Cancel");
  set_accessible_name(button, fmt::format("Cancel the download of {}", name));
  g_signal_connect(button, "clicked", G_CALLBACK(on_cancel), this);

  gtk_box_pack_start(GTK_BOX(panel), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(panel), bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(panel), button, FALSE, FALSE, 0);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), panel);
  // GTK 3 widgets start hidden, and the window around this one is already up.
  gtk_widget_show_all(panel);
}

DownloadProgress::~DownloadProgress() {
  if (panel_) {
    g_signal_handlers_disconnect_by_data(panel_.get(), this);
    // Letting go of the reference alone would leave the panel on screen, since the overlay holds
    // one too.
    gtk_widget_destroy(panel_.get());
  }
}

void DownloadProgress::set_fraction(double fraction) {
  // A closed window destroys the panel with its children. panel_ still points to a live object
  // then, but without a parent, while bar_ holds no reference and may dangle; the parent is
  // therefore checked before bar_ is used.
  if (bar_ != nullptr && panel_ && gtk_widget_get_parent(panel_.get()) != nullptr) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), fraction);
  }
}

void DownloadProgress::on_cancel(GtkButton*, gpointer self) {
  static_cast<DownloadProgress*>(self)->cancel_();
}

}  // namespace quorbit::shell::gtk
