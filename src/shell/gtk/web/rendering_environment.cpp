/*
 * Sets environment switches that WebKit and GDK read, and keeps a list of the names it set itself.
 * Undoing the switches before a restart and hiding them from launched programs both work from that
 * list, so a variable the user had set is left alone in either case.
 */
#include "shell/gtk/web/rendering_environment.hpp"

#include <gtk/gtk.h>

#include <array>
#include <utility>
#include <vector>

#include "shell/gtk/desktop/terminal_signals.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr std::array<std::pair<const char*, const char*>, 2> gl_switches = {{
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"GDK_GL", "disable"},
}};

constexpr std::array<std::pair<const char*, const char*>, 1> polling_switches = {{
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
}};

// Written once, on the main thread before any other thread exists; read on the main thread.
std::vector<const char*>& set_here() {
  static std::vector<const char*> names;
  return names;
}

template <std::size_t Count>
void set_unless_the_user_did(
    const std::array<std::pair<const char*, const char*>, Count>& switches) {
  for (const auto& [name, value] : switches) {
    // A variable set to an empty string is not null here, so it counts as the user's. With
    // GDK_GL=always in the environment, GDK_GL is neither overwritten nor recorded; a repeated
    // call records no name twice.
    if (g_getenv(name) == nullptr) {
      g_setenv(name, value, TRUE);
      set_here().push_back(name);
    }
  }
}

}  // namespace

void turn_off_unused_gl() {
  set_unless_the_user_did(gl_switches);
}

void turn_off_memory_polling() {
  set_unless_the_user_did(polling_switches);
}

void restore_user_environment() {
  for (const char* name : set_here()) {
    g_unsetenv(name);
  }
  // Emptied so that a second call unsets nothing.
  set_here().clear();
}

GObjectPtr<GAppLaunchContext> launch_context_for_other_programs() {
  GObjectPtr<GAppLaunchContext> context(
      G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gdk_display_get_default())));
  for (const char* name : set_here()) {
    // Changes only what the launched program inherits; this process keeps its switches.
    g_app_launch_context_unsetenv(context.get(), name);
  }
  release_terminal_signals_at_launch(context.get());
  return context;
}

}  // namespace quorbit::shell::gtk
