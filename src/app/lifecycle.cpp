/*
 * Decides what the program does when its windows close, die or gain focus, when its event loop
 * reports a run event, and when it is launched again. Window events feed the shared WindowState,
 * while a reopen and a second launch both take the same path to bring a window back.
 */
#include "app/lifecycle.hpp"

#include <algorithm>

#include "updater/schedule/update_install.hpp"
#include "windows/window_opening.hpp"
#include "windows/window_state.hpp"

namespace quorbit::app {

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (!windows::is_qrb_label(window.label())) {
    return;
  }
  switch (event.kind) {
    case shell::WindowEvent::Kind::close_requested: {
      const auto all = app.windows();
      // The closing window is still in the list, so a count of 1 means it is the last one.
      const auto admin_windows = std::count_if(
          all.begin(), all.end(), [](const auto& w) { return windows::is_qrb_label(w->label()); });
      if (admin_windows < 2) {
        event.prevent_close();
        (void)window.hide();
      }
      break;
    }
    case shell::WindowEvent::Kind::destroyed:
      app.state<windows::WindowState>().forget_window(window.label());
      break;
    case shell::WindowEvent::Kind::focus_changed:
      // Losing focus changes nothing, so the last focused window stays on record while another
      // program is in front.
      if (event.focused) {
        app.state<windows::WindowState>().mark_focused(window.label());
      }
      break;
  }
}

void handle_run_event(shell::App& app, shell::RunEvent event) {
  switch (event) {
    case shell::RunEvent::reopen:
      windows::show_or_open_window(app);
      break;
    case shell::RunEvent::exit:
      updater::install_on_quit(app);
      break;
    case shell::RunEvent::ready:
    case shell::RunEvent::exit_requested:
      break;
  }
}

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  windows::show_or_open_window(app);
}

}  // namespace quorbit::app
