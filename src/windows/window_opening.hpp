#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace quorbit::windows {

// Builds a new admin window from the main window declaration: the next label, the given URL or
// the declared start page, the program's user agent, page script and handlers. Stops the
// process when the compiled configuration lacks a remote main window.
shell::Result<shell::WindowPtr> create_window(shell::App& app,
                                              const std::optional<std::string>& url);

// The most admin windows open at once. Each costs memory for the rest of its life, and another
// program on the bus, or a page, could otherwise ask for them without end.
constexpr std::size_t MAX_ADMIN_WINDOWS = 50;

// create_window, then focus; a failure is logged, nothing more. At MAX_ADMIN_WINDOWS no window
// opens, and the first refusal since a window last opened says so.
void open_window(shell::App& app, const std::optional<std::string>& url);

// Brings back the most recently focused admin window, or opens one at the start page.
void show_or_open_window(shell::App& app);

// The most recently focused admin window, if it still exists. Later entries of the focus order
// are deliberately not tried: a destroyed first entry means no recent window.
shell::WindowPtr recent_window(shell::App& app);

// The focused admin window, else the most recently focused one.
shell::WindowPtr command_target_window(shell::App& app);

}  // namespace quorbit::windows
