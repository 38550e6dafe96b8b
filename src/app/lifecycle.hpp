#pragma once

#include "shell/app.hpp"

namespace quorbit::app {

// Keeps the focus order current and keeps the application alive when its last admin window is
// closed: that window is hidden instead, to be brought back later.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

void handle_run_event(shell::App& app, shell::RunEvent event);

}  // namespace quorbit::app
