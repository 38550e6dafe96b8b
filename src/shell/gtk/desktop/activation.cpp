/*
 * Carries the token that lets a window come to the front from the environment, this process's own
 * or a later launch's, to GDK's Wayland display. The environment of the process is the shared
 * state: one function fills XDG_ACTIVATION_TOKEN and another clears it.
 */
#include "shell/gtk/desktop/activation.hpp"

#include <gdk/gdk.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace quorbit::shell::gtk {

void use_activation_token(const std::string& token) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  if (!token.empty() && display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
    // GDK keeps it for the next window that asks for focus, and uses it up there.
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
  }
#else
  (void)token;
#endif
}

// A token already set wins; with XDG_ACTIVATION_TOKEN empty and DESKTOP_STARTUP_ID "a1", the
// former becomes "a1".
void keep_launch_activation_token() {
  const gchar* token = g_getenv("XDG_ACTIVATION_TOKEN");
  const gchar* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  if ((token == nullptr || *token == '\0') && startup_id != nullptr && *startup_id != '\0') {
    g_setenv("XDG_ACTIVATION_TOKEN", startup_id, TRUE);
  }
}

void forget_launch_activation_token() {
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

std::string launch_activation_token(GApplicationCommandLine* command_line) {
  // Looks in the environment the launch sent, not in this process's.
  const gchar* token = g_application_command_line_getenv(command_line, "XDG_ACTIVATION_TOKEN");
  return token != nullptr ? token : "";
}

}  // namespace quorbit::shell::gtk
