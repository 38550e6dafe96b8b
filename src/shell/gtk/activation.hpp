#pragma once

#include <string>

namespace quorbit::shell::gtk {

// The desktop's leave to bring a window to the front: under Wayland an xdg-activation token,
// handed over by what asked for the window (a launch, the notification server for a click, the
// tray's host for a click on the icon). The next window the program brings to the front shows
// it to the compositor, which may refuse a window without one. Elsewhere it means nothing.
void use_activation_token(const std::string& token);

// A launch names its token in XDG_ACTIVATION_TOKEN, while GTK 3 reads only DESKTOP_STARTUP_ID:
// carried over before GTK starts, so that the window this launch brings up, here or in the copy
// it hands over to, comes to the front. The programs this one starts never inherit it.
void adopt_launch_activation_token();

}  // namespace quorbit::shell::gtk
