#include "app/run.hpp"
#include "shell/gtk/gtk_backend.hpp"

int main() {
  quorbit::shell::gtk::GtkBackend backend;
  quorbit::app::run(backend);
}
