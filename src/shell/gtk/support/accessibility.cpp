#include "shell/gtk/support/accessibility.hpp"

namespace quorbit::shell::gtk {

void name_accessible_application() {
  AtkObject* root = atk_get_root();
  if (root == nullptr) {
    return;
  }
  // The root is GTK's one object of its class, which reads the program name on every call.
  ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const gchar* {
    return g_get_application_name();
  };
}

void set_accessible_name(GtkWidget* widget, const std::string& name,
                         const std::string& description) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  atk_object_set_name(accessible, name.c_str());
  if (!description.empty()) {
    atk_object_set_description(accessible, description.c_str());
  }
}

}  // namespace quorbit::shell::gtk
