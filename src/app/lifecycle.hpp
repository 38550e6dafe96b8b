#pragma once

#include "shell/app.hpp"

namespace quorbit::app {

// Keeps the focus order current and keeps the application alive when its last admin window is
// closed: that window is hidden instead, to be brought back later.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

void handle_run_event(shell::App& app, shell::RunEvent event);

// Another launch of the program: its arguments and directory are ignored, and a window of this
// copy comes back instead.
void on_second_instance(shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& directory);

}  // namespace quorbit::app
