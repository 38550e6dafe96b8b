/*
 * Runs WebKit print operations started by the window's action or by a page's own print signal,
 * both through run_print_dialog. That call blocks until the dialog is answered, with the window
 * counted in OpenDialogs meanwhile. cancel_print_dialogs ends the wait from outside by answering
 * the dialog itself.
 */
#include "shell/gtk/pages/print.hpp"

#include <fmt/format.h>

#include <cstring>

#include "common/diagnostics.hpp"
#include "shell/gtk/pages/open_dialogs.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  log_error(fmt::format("could not print the page: {}", error->message));
}

// Runs the system's print dialog (it returns once the user has answered) over the view's window.
void run_print_dialog(WebKitPrintOperation* operation, WebKitWebView* view) {
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), nullptr);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // A view that sits in no window is its own toplevel, so the type is checked; the dialog then
  // runs without a parent and is not counted.
  GtkWindow* window = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  if (window != nullptr) {
    OpenDialogs::opened(window);
  }
  // WebKit holds the operation for as long as the pages are being printed.
  webkit_print_operation_run_dialog(operation, window);
  // Must mirror the opened() call above, with the same window, or the count stays off.
  if (window != nullptr) {
    OpenDialogs::closed(window);
  }
}

void print(GSimpleAction*, GVariant*, gpointer view) {
  auto operation = adopt(webkit_print_operation_new(WEBKIT_WEB_VIEW(view)));
  run_print_dialog(operation.get(), WEBKIT_WEB_VIEW(view));
}

gboolean on_page_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  run_print_dialog(operation, view);
  // TRUE tells WebKit the request is handled, so it shows no print dialog of its own.
  return TRUE;
}

}  // namespace

void add_print(GtkApplicationWindow* window, WebKitWebView* view) {
  auto action = adopt(g_simple_action_new("print", nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(print), view);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action.get()));
}

void handle_page_print(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_page_print), nullptr);
}

void cancel_print_dialogs() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    // Compares the exact type name, so other toplevels are left alone.
    if (std::strcmp(G_OBJECT_TYPE_NAME(item->data), "GtkPrintUnixDialog") == 0) {
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
    }
  }
  // The list is ours, the windows in it are not.
  g_list_free(toplevels);
}

}  // namespace quorbit::shell::gtk
