#include "app/run.hpp"
#include "shell/gtk/application/gtk_backend.hpp"
#include "shell/gtk/desktop/terminal_signals.hpp"

// The version as text in a section of its own: the release tool reads it from there and refuses to
// publish a program under any other version (one cut without bumping it would otherwise install,
// restart into the same program and be offered again).
[[gnu::used, gnu::section(".quorbit_version")]] constexpr char VERSION_TAG[] =
    "quorbit-desktop version " QUORBIT_VERSION_TEXT;

// The build, which its updater module carries too: the release tool refuses a tree whose module was
// built with another program, which would never load it.
[[gnu::used, gnu::section(".quorbit_build")]] constexpr char BUILD_TAG[] =
    "quorbit-desktop build " QUORBIT_BUILD_ID_TEXT;

int main(int argc, char** argv) {
  // Before any thread or child process exists.
  quorbit::shell::gtk::hold_terminal_signals();
  // The arguments are not read here: the shell only hands them to the running copy, if any.
  quorbit::shell::gtk::GtkBackend backend(argc, argv);
  quorbit::app::run(backend);
}
