#include "app/run.hpp"
#include "shell/gtk/gtk_backend.hpp"

int main(int argc, char** argv) {
  // The arguments are not read here: the shell only hands them to the running copy, if any.
  quorbit::shell::gtk::GtkBackend backend(argc, argv);
  quorbit::app::run(backend);
}
