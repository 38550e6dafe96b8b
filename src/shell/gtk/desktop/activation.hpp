#pragma once

#include <gio/gio.h>

#include <string>

namespace quorbit::shell::gtk {

// The desktop's leave to bring a window to the front: under Wayland an xdg-activation token,
// handed over by what asked for the window (a launch, the notification server for a click, the
// tray's host for a click on the icon). The next window the program brings to the front shows
// it to the compositor, which may refuse a window without one. Elsewhere it means nothing.
void use_activation_token(const std::string& token);

// A launch's token: XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID from older launchers (which GTK
// takes out of the environment at start and, under Wayland, never passes on). Kept in
// XDG_ACTIVATION_TOKEN, which a later launch sends the running copy with its environment.
void keep_launch_activation_token();

// In the running copy: the programs it starts never inherit its own launch's token.
void forget_launch_activation_token();

// The token a later launch brought along (in the environment it sent), for the window it brings
// back. Empty when there is none.
std::string launch_activation_token(GApplicationCommandLine* command_line);

}  // namespace quorbit::shell::gtk
