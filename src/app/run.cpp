/*
 * Wires the program's hooks, shared state and page command into a shell builder, builds the
 * runtime and enters its event loop. The two managed objects are the ones that handlers later
 * fetch through app.state, so they are registered before anything can run.
 */
#include "app/run.hpp"

#include <fmt/format.h>

#include "app/compiled_config.hpp"
#include "app/lifecycle.hpp"
#include "app/menu.hpp"
#include "app/setup.hpp"
#include "bridge/notification_state.hpp"
#include "bridge/show_notification.hpp"
#include "common/diagnostics.hpp"
#include "windows/window_state.hpp"

namespace quorbit::app {

void run(shell::Backend& backend) {
  shell::Builder builder(backend);
  builder.single_instance(on_second_instance)
      .manage(std::make_shared<windows::WindowState>())
      .manage(std::make_shared<bridge::NotificationState>())
      .command(bridge::show_notification_command())
      .menu(build_app_menu)
      .on_menu_event(handle_menu_event)
      .on_window_event(handle_window_event)
      .setup(setup);

  auto runtime = builder.build(compiled_app_config(), compiled_access_rules());
  // The dereference below relies on fatal not returning.
  if (!runtime) {
    fatal(fmt::format("error while building the Quorbit desktop app: {}", runtime.error().message));
  }
  (*runtime)->run(handle_run_event);
}

}  // namespace quorbit::app
