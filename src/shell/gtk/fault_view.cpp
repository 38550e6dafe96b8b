/*
 * Turns a fault description into HTML and shows it in the web view as about:blank.
 */
#include "shell/gtk/fault_view.hpp"

namespace quorbit::shell::gtk {

void show_fault_page(WebKitWebView* view, const FaultPage& page) {
  const std::string html = fault_page_html(page);
  webkit_web_view_load_alternate_html(view, html.c_str(), "about:blank", "about:blank");
}

}  // namespace quorbit::shell::gtk
