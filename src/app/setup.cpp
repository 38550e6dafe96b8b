#include "app/setup.hpp"

#include "app/tray.hpp"
#include "bridge/notification_click.hpp"
#include "updater/schedule/update_checks.hpp"
#include "windows/window_opening.hpp"

namespace quorbit::app {

shell::Result<void> setup(shell::App& app) {
  app.notifications().add_click_listener([&app](const shell::NotificationClick& click) {
    bridge::on_notification_clicked(app, click);
  });

  // The first window is not asked to take focus: the window manager gives a new application's
  // first window focus by itself.
  if (auto window = windows::create_window(app, std::nullopt); !window) {
    return std::unexpected(window.error());
  }
  if (auto tray = build_tray(app); !tray) {
    return tray;
  }
  updater::start_update_checks(app);
  return {};
}

}  // namespace quorbit::app
