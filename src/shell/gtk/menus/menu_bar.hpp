#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/app.hpp"
#include "shell/error.hpp"
#include "shell/menu.hpp"

namespace quorbit::shell::gtk {

// What the application menu needs of the application it belongs to, beyond what every App
// offers: the GtkApplication that holds the menu model and its actions, and the way the items of
// the program's own reach the program.
class MenuHost : public App {
 public:
  virtual GtkApplication* application() const = 0;
  virtual void dispatch_menu_event(const std::string& id) = 0;
};

// The menu bar a GTK application starts from: the product-name menu, File, Edit, View, Window
// and Help, with the predefined items that have a meaning on Linux.
Menu linux_standard_menu_bar(const std::string& product_name);

// Turns the menu into the application's one menu model, which every admin window shows, with an
// application action per item of the program's own ("app.<id>", exported on the bus with the
// application) and the accelerators of all items.
Result<void> install_application_menu(MenuHost& app, const Menu& menu);

// The GTK accelerator ("<Control><Alt>i") for an accelerator text ("CmdOrCtrl+Alt+I").
Result<std::string> gtk_accelerator(std::string_view text);

// The window actions behind the predefined items that act on one window: close, minimise, zoom,
// full screen, and the editing commands, which go to the window's web view.
void add_window_actions(GtkApplicationWindow* window, WebKitWebView* web_view);

}  // namespace quorbit::shell::gtk
