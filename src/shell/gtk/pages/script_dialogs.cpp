#include "shell/gtk/pages/script_dialogs.hpp"

#include <memory>

#include "shell/gtk/pages/open_dialogs.hpp"
#include "shell/gtk/pages/page_closing.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

// The page waits for its dialog until this closes it, also when the window goes away first and
// takes the native dialog with it.
struct OpenDialog {
  OpenDialog(WebKitWebView* view, WebKitScriptDialog* dialog, GtkWindow* window, GtkWidget* entry,
             bool asked_to_close)
      : view(retain(view)),
        script_dialog(webkit_script_dialog_ref(dialog)),
        window(window),
        entry(entry),
        asked_to_close(asked_to_close) {
    OpenDialogs::opened(window);
  }
  ~OpenDialog() {
    if (!answered && asked_to_close) {
      PageClosing::question_answered(view.get(), true);  // its window, and the page, are gone
    }
    webkit_script_dialog_close(script_dialog);
    webkit_script_dialog_unref(script_dialog);
    OpenDialogs::closed(window);
  }
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  GObjectPtr<WebKitWebView> view;
  WebKitScriptDialog* script_dialog;
  GtkWindow* window;  // the native dialog, which owns this
  GtkWidget* entry;   // prompt() only
  // The page's answer to this program's request to close it, not to a navigation of its own.
  bool asked_to_close;
  bool answered = false;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  const bool accepted = response == GTK_RESPONSE_OK;
  open->answered = true;
  switch (webkit_script_dialog_get_dialog_type(open->script_dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->script_dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->script_dialog, accepted);
      if (open->asked_to_close) {
        PageClosing::question_answered(open->view.get(), accepted);
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Leaving the text unset makes prompt() return null, as a cancelled prompt does.
      if (accepted) {
        webkit_script_dialog_prompt_set_text(open->script_dialog,
                                             gtk_entry_get_text(GTK_ENTRY(open->entry)));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_open_dialog(gpointer data, GClosure*) {
  std::unique_ptr<OpenDialog> owned(static_cast<OpenDialog*>(data));
}

}  // namespace

gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* script_dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script_dialog);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // Asked on the way out, a page of a hidden window shows itself first: the user must see what
  // would be lost.
  const bool asked_to_close = leaving && PageClosing::question_opened(view);
  if (asked_to_close && parent != nullptr) {
    gtk_window_present(parent);
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      leaving ? "Leave this page? What you entered may not be saved."
              : webkit_script_dialog_get_message(script_dialog));
  const gchar* uri = webkit_web_view_get_uri(view);
  if (GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr) {
    if (const gchar* name = g_uri_get_host(parsed)) {
      gtk_window_set_title(GTK_WINDOW(dialog), name);
    }
    g_uri_unref(parsed);
  }
  if (leaving) {
    // Staying loses nothing, so it is what Enter does.
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Stay", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Leave", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  } else {
    if (asks) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }

  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry),
                       webkit_script_dialog_prompt_get_default_text(script_dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_container_add(GTK_CONTAINER(area), entry);
  }

  auto open =
      std::make_unique<OpenDialog>(view, script_dialog, GTK_WINDOW(dialog), entry, asked_to_close);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), open.release(),
                        free_open_dialog, GConnectFlags{});
  gtk_widget_show_all(dialog);
  return TRUE;
}

}  // namespace quorbit::shell::gtk
