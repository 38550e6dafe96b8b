#pragma once

#include "shell/app.hpp"

namespace quorbit::app {

// The tray menu (New Window, Open <product>, a separator, Quit) and the tray icon, whose left
// click brings a window back.
shell::Result<void> build_tray(shell::App& app);

void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

}  // namespace quorbit::app
