#include "shell/gtk/windows/message_dialog.hpp"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/diagnostics.hpp"
#include "shell/gtk/support/accessibility.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

struct OpenDialog {
  MessageDialogAnswer answer;
  bool answered = false;
};

gpointer run_answer(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return nullptr;
}

// The answer may install an update for many seconds: it must never hold up the main loop.
void answer_off_main(OpenDialog& open, bool confirmed) {
  open.answered = true;
  auto task = std::make_unique<std::function<void()>>(
      [answer = std::move(open.answer), confirmed] { answer(confirmed); });
  GError* error = nullptr;
  GThread* thread = g_thread_try_new("dialog-answer", run_answer, task.get(), &error);
  if (thread == nullptr) {
    GErrorPtr owned(error);
    log_error(fmt::format("cannot answer the dialog: {}", owned->message));
    return;
  }
  task.release();
  g_thread_unref(thread);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (!open->answered) {
    answer_off_main(*open, response == GTK_RESPONSE_ACCEPT);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed with its parent window was never answered: that counts as the cancel.
void on_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (!open->answered) {
    answer_off_main(*open, false);
  }
}

void free_open_dialog(gpointer data, GClosure*) {
  std::unique_ptr<OpenDialog> owned(static_cast<OpenDialog*>(data));
}

// A button's first letter is its mnemonic (Alt and that letter); an underscore of the text stays
// one.
std::string mnemonic_label(std::string_view text) {
  std::string label = "_";
  for (const char c : text) {
    label += c == '_' ? std::string_view("__") : std::string_view(&c, 1);
  }
  return label;
}

}  // namespace

void show_message_dialog(GtkWindow* parent, MessageDialogRequest request,
                         MessageDialogAnswer answer) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                             GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // A screen reader names the dialog by its title, as the eye does, not by GTK's "Information".
  set_accessible_name(dialog, request.title);
  gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic_label(request.cancel_text).c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic_label(request.confirm_text).c_str(),
                        GTK_RESPONSE_ACCEPT);
  // The dialog can take the keyboard while the user types in a page, and confirming may end the
  // program: Enter, like Escape, gives the cancelling answer, and confirming takes a click or the
  // button's mnemonic.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

  // The destroy handler's connection owns the state and frees it with the dialog.
  auto open = std::make_unique<OpenDialog>(OpenDialog{std::move(answer)});
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open.get());
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), open.release(), free_open_dialog,
                        GConnectFlags{});
  gtk_widget_show_all(dialog);
}

}  // namespace quorbit::shell::gtk
