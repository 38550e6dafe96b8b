#include "shell/gtk/pages/open_dialogs.hpp"

#include <algorithm>
#include <vector>

namespace quorbit::shell::gtk {
namespace {

struct Registry {
  std::vector<GtkWindow*> windows;  // not owned: each is taken out before it goes
  std::function<void(bool)> listener;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

void present(GtkWindow* window) {
  if (GtkWindow* parent = gtk_window_get_transient_for(window)) {
    gtk_window_present(parent);
  }
  gtk_window_present(window);
  // A dialog that GTK runs over the window (print) is found by being transient for it.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* toplevel = GTK_WINDOW(item->data);
    if (gtk_window_get_transient_for(toplevel) == window &&
        gtk_widget_get_visible(GTK_WIDGET(toplevel))) {
      gtk_window_present(toplevel);
    }
  }
  g_list_free(toplevels);
}

}  // namespace

void OpenDialogs::opened(GtkWindow* window) {
  auto& open = registry();
  open.windows.push_back(window);
  if (open.windows.size() == 1 && open.listener) {
    open.listener(true);
  }
}

void OpenDialogs::closed(GtkWindow* window) {
  auto& open = registry();
  const auto found = std::find(open.windows.begin(), open.windows.end(), window);
  if (found == open.windows.end()) {
    return;
  }
  open.windows.erase(found);
  if (open.windows.empty() && open.listener) {
    open.listener(false);
  }
}

bool OpenDialogs::any() {
  return !registry().windows.empty();
}

void OpenDialogs::bring_forward() {
  // A copy: presenting runs no handler of ours, but the list is the registry's.
  const auto windows = registry().windows;
  for (GtkWindow* window : windows) {
    present(window);
  }
}

void OpenDialogs::set_listener(std::function<void(bool any_open)> listener) {
  registry().listener = std::move(listener);
}

}  // namespace quorbit::shell::gtk
