/*
 * Renders a FaultPage to HTML and loads it into a web view under about:blank, in high contrast
 * when the current GTK theme calls for it. The theme is read each time a page is shown.
 */
#include "shell/gtk/web/fault_view.hpp"

#include <gtk/gtk.h>

#include <string_view>

#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

// GTK's own high-contrast themes (HighContrast, HighContrastInverse), which the desktop's
// accessibility settings switch to.
bool high_contrast_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return false;
  }
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  // g_object_get returns a copy of the string that the caller must free.
  const GCharPtr owned(name);
  return name != nullptr && std::string_view(name).starts_with("HighContrast");
}

}  // namespace

void show_fault_page(WebKitWebView* view, const FaultPage& page) {
  const std::string html = fault_page_html(page, {.high_contrast = high_contrast_theme()});
  webkit_web_view_load_alternate_html(view, html.c_str(), "about:blank", "about:blank");
}

}  // namespace quorbit::shell::gtk
