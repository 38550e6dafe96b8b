#include "shell/gtk/activation.hpp"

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

void adopt_launch_activation_token() {
  const gchar* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && *token != '\0' && g_getenv("DESKTOP_STARTUP_ID") == nullptr) {
    // GTK reads this one at start and takes it out of the environment.
    g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
  }
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace quorbit::shell::gtk
