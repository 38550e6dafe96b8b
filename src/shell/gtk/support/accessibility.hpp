#pragma once

#include <gtk/gtk.h>

#include <string>

namespace quorbit::shell::gtk {

// Screen readers list the application under its root accessible's name. GTK gives that object
// the program name, which is the identifier here (it names the windows' class and the tray icon,
// so it stays); the root says the application name, the product name, instead. After gtk_init.
void name_accessible_application();

// What a screen reader says for a widget whose text on screen says too little, or nothing (an
// icon button, a bar): its accessible name and, when given, its description.
void set_accessible_name(GtkWidget* widget, const std::string& name,
                         const std::string& description = {});

}  // namespace quorbit::shell::gtk
