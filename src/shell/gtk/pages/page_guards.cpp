#include "shell/gtk/pages/page_guards.hpp"

namespace quorbit::shell::gtk {
namespace {

// Native notifications come only through the program's own command, which the access rules
// govern; nothing else a page could ask for is needed by the admin.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean drop_inspect_element(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                              WebKitHitTestResult*, gpointer) {
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    item = item->next;
    if (webkit_context_menu_item_get_stock_action(entry) ==
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
      webkit_context_menu_remove(menu, entry);
    }
  }
  return FALSE;
}

}  // namespace

void guard_page(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(drop_inspect_element), nullptr);
}

}  // namespace quorbit::shell::gtk
