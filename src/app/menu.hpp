#pragma once

#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace quorbit::app {

inline constexpr std::string_view HISTORY_BACK_SCRIPT =
    "window.qrbDesktopHistory ? window.qrbDesktopHistory.back() : history.back();";
inline constexpr std::string_view HISTORY_FORWARD_SCRIPT =
    "window.qrbDesktopHistory ? window.qrbDesktopHistory.forward() : history.forward();";
inline constexpr std::string_view HISTORY_RELOAD_SCRIPT =
    "window.qrbDesktopHistory ? window.qrbDesktopHistory.reload() : location.reload();";

// Places the program's items into a standard menu bar: history and developer tools into "View",
// "New Window" into "File", each with its fallback when the submenu is missing.
shell::Menu add_program_items(shell::Menu menu_bar);

// The menu hook: the platform's standard menu bar with the program's items.
shell::Result<shell::Menu> build_app_menu(shell::App& app);

// One handler for the items of the menu bar and of the tray menu. Unknown ids do nothing.
void handle_menu_event(shell::App& app, const std::string& id);

}  // namespace quorbit::app
