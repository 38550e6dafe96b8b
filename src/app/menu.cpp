/*
 * Extends the platform's menu bar with the program's items and carries out whatever item is
 * chosen, here or in the tray menu. The two halves meet only in the id strings: an id changed
 * where an item is made must change in handle_menu_event too, or the item silently does nothing.
 * Commands for a page go to the window that command_target_window picks.
 */
#include "app/menu.hpp"

#include <algorithm>

#include "windows/window_opening.hpp"

namespace quorbit::app {
namespace {

using shell::MenuEntry;

// The first top-level submenu titled exactly `title`.
MenuEntry* find_submenu(shell::Menu& menu_bar, std::string_view title) {
  const auto found = std::find_if(menu_bar.begin(), menu_bar.end(), [title](const MenuEntry& e) {
    return e.kind == MenuEntry::Kind::submenu && e.label == title;
  });
  return found == menu_bar.end() ? nullptr : &*found;
}

// A failed query counts as closed, so the tools are then opened.
void toggle_devtools(shell::Window& window) {
  const auto open = window.is_devtools_open();
  if (open && *open) {
    (void)window.close_devtools();
  } else {
    (void)window.open_devtools();
  }
}

}  // namespace

// The order of the steps decides the layout. An existing "View" ends up as history items,
// separator, its own entries, separator, developer tools. An empty bar becomes developer tools,
// "File", Back, Forward, Reload, all at the top level.
shell::Menu add_program_items(shell::Menu menu_bar) {
  auto devtools = MenuEntry::item("toggle-devtools", "Toggle Developer Tools", "CmdOrCtrl+Alt+I");
  if (MenuEntry* view = find_submenu(menu_bar, "View")) {
    view->entries.push_back(MenuEntry::separator());
    view->entries.push_back(std::move(devtools));
  } else {
    menu_bar.push_back(std::move(devtools));
  }

  auto new_window = MenuEntry::item("new-window", "New Window", "CmdOrCtrl+N");
  if (MenuEntry* file = find_submenu(menu_bar, "File")) {
    file->entries.insert(file->entries.begin(), {std::move(new_window), MenuEntry::separator()});
  } else {
    // A new "File" goes second, behind the bar's first entry.
    const auto position = menu_bar.empty() ? menu_bar.end() : menu_bar.begin() + 1;
    menu_bar.insert(position, MenuEntry::submenu("File", {std::move(new_window)}));
  }

  shell::Menu history{MenuEntry::item("history-back", "Back", "CmdOrCtrl+["),
                      MenuEntry::item("history-forward", "Forward", "CmdOrCtrl+]"),
                      MenuEntry::item("history-reload", "Reload", "CmdOrCtrl+R")};
  // "View" is looked up again because inserting "File" into the bar may have moved its entries,
  // which would leave the earlier pointer dangling.
  if (MenuEntry* view = find_submenu(menu_bar, "View")) {
    // The separator is needed only here, to set the history items apart from the entries that
    // "View" already has.
    history.push_back(MenuEntry::separator());
    view->entries.insert(view->entries.begin(), history.begin(), history.end());
  } else {
    menu_bar.insert(menu_bar.end(), history.begin(), history.end());
  }
  return menu_bar;
}

shell::Result<shell::Menu> build_app_menu(shell::App& app) {
  return add_program_items(app.standard_menu_bar());
}

void handle_menu_event(shell::App& app, const std::string& id) {
  if (id == "tray-open") {
    windows::show_or_open_window(app);
  } else if (id == "tray-quit") {
    app.exit(0);
  } else if (id == "new-window" || id == "tray-new-window") {
    windows::open_window(app, std::nullopt);
  } else if (id == "history-back" || id == "history-forward" || id == "history-reload") {
    const auto script = id == "history-back"      ? HISTORY_BACK_SCRIPT
                        : id == "history-forward" ? HISTORY_FORWARD_SCRIPT
                                                  : HISTORY_RELOAD_SCRIPT;
    // Without a target window the command is dropped; no window is opened for it.
    if (auto window = windows::command_target_window(app)) {
      (void)window->evaluate_script(std::string(script));
    }
  } else if (id == "toggle-devtools") {
    if (auto window = windows::command_target_window(app)) {
      toggle_devtools(*window);
    }
  }
}

}  // namespace quorbit::app
