/*
 * Describes the tray icon and its menu to the shell and reacts to clicks on the icon. Menu choices
 * do not arrive here: their ids are handled by handle_menu_event. The menu is kept off the left
 * button, which leaves that click free to bring a window back.
 */
#include "app/tray.hpp"

#include "windows/window_opening.hpp"

namespace quorbit::app {

shell::Result<void> build_tray(shell::App& app) {
  const std::string& product_name = app.config().product_name;
  using shell::MenuEntry;
  return app.build_tray({
      .id = "main",
      .icon_png = app.config().package.icon_png,
      .tooltip = product_name,
      .menu = {MenuEntry::item("tray-new-window", "New Window"),
               MenuEntry::item("tray-open", "Open " + product_name), MenuEntry::separator(),
               MenuEntry::item("tray-quit", "Quit")},
      .menu_on_left_click = false,
      .on_event = handle_tray_icon_event,
  });
}

void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  // Press and release are told apart, and only the release acts, so one click does not act twice.
  if (event.kind == shell::TrayIconEvent::Kind::click &&
      event.button == shell::TrayIconEvent::Button::left &&
      event.state == shell::TrayIconEvent::ButtonState::up) {
    windows::show_or_open_window(app);
  }
}

}  // namespace quorbit::app
