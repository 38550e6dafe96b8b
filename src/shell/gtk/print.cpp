/*
 * Adds a print action to a window; activating it makes a WebKit print operation for the view and
 * runs the system dialog over the view's window. Failures reach the log through the operation's
 * signal.
 */
#include "shell/gtk/print.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  log_error(fmt::format("could not print the page: {}", error->message));
}

void print(GSimpleAction*, GVariant*, gpointer view) {
  auto operation = adopt(webkit_print_operation_new(WEBKIT_WEB_VIEW(view)));
  g_signal_connect(operation.get(), "failed", G_CALLBACK(on_failed), nullptr);
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // WebKit holds the operation for as long as the pages are being printed.
  webkit_print_operation_run_dialog(operation.get(),
                                    GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr);
}

}  // namespace

// The view is handed over as a bare pointer, so it must live as long as the action can be
// activated. The window's action map takes its own reference to the action.
void add_print(GtkApplicationWindow* window, WebKitWebView* view) {
  auto action = adopt(g_simple_action_new("print", nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(print), view);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action.get()));
}

}  // namespace quorbit::shell::gtk
