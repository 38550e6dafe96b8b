#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/error.hpp"
#include "shell/managed_state.hpp"
#include "shell/menu.hpp"
#include "shell/message_dialog.hpp"
#include "shell/notifications.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace quorbit::shell {

enum class RunEvent { ready, exit_requested, exit, reopen };

// The running application as handlers see it. It lives until the process ends, so a reference
// may be kept by any handler and used from any thread.
class App {
 public:
  virtual ~App() = default;

  virtual const AppConfig& config() const = 0;
  virtual ManagedState& managed_state() = 0;

  // The managed object of type T. Asking for a type that was never managed is a programming
  // error and stops the program.
  template <typename T>
  T& state() {
    T* object = managed_state().find<T>();
    if (object == nullptr) {
      std::abort();
    }
    return *object;
  }

  virtual Notifications& notifications() = 0;

  virtual std::vector<WindowPtr> windows() = 0;
  virtual WindowPtr window(std::string_view label) = 0;
  virtual Result<WindowPtr> create_window(WindowRequest request) = 0;

  // Hands the URL to the desktop's default handler for its scheme and returns at once; the
  // failure callback runs on the main thread if the launch fails. Hand-overs that no user action
  // started are limited to a few a minute; the rest are logged and dropped.
  virtual void open_with_default_handler(const std::string& url, bool user_gesture,
                                         std::function<void(const Error&)> on_failure) = 0;

  // The platform's own menu bar, before the program adds its items.
  virtual Menu standard_menu_bar() = 0;

  // Puts the icon into the desktop's status area, for the rest of the process. A desktop without
  // a status area is not an error: the program runs on without one, and says so once.
  virtual Result<void> build_tray(TrayIconSpec spec) = 0;

  // The proxy that the desktop's settings name for the URL ("http://host:port", "socks5://..."), or
  // nothing for a direct connection. Any thread; it may wait briefly on the settings.
  virtual std::optional<std::string> proxy_for(const std::string& url) = 0;

  // Shows the dialog on the main thread and returns before the user answers.
  virtual void show_message_dialog(MessageDialogRequest request, MessageDialogAnswer answer) = 0;

  // Asks every page (the admin windows' and the popups they opened), one after another, whether it
  // may close, as a browser asks before it closes a tab: a page with unsaved input puts its
  // question (its beforeunload) to the user.
  // `answer` runs once, on the main thread: with nothing when every page agreed, else with the
  // label of the window whose page kept the user. Nothing is closed either way.
  using PagesAnswer = std::function<void(const std::optional<std::string>& kept_by)>;
  virtual void ask_pages_to_close(PagesAnswer answer) = 0;

  // Asks the pages (ask_pages_to_close), then ends the event loop when all agreed; the run-event
  // handler sees exit_requested, then exit, once. When a page keeps the user, nothing ends. Called
  // again while the pages are asked, it ends the loop at once: the user means it.
  virtual void exit(int code) = 0;

  // With a reason: every window and popup, and any opened meanwhile, stops taking input and shows
  // the reason above its page, because the program is about to end without asking again (an
  // update installs before a restart). Without one: they take input again, their pages as they
  // were.
  virtual void hold_input(std::optional<std::string> reason) = 0;

  // Ends the event loop with exit code `restart_exit_code`, without asking the pages (the caller
  // has asked them), then starts the program again from where it was started. From a thread
  // other than the main one it does not return.
  virtual void restart() = 0;
  static constexpr int restart_exit_code = 2147483647;
};

using WindowEventHandler = std::function<void(App& app, Window& window, WindowEvent& event)>;
using RunEventHandler = std::function<void(App& app, RunEvent event)>;
using SetupStep = std::function<Result<void>(App& app)>;
using MenuHook = std::function<Result<Menu>(App& app)>;
// Called for every activated item of the menu bar and of the tray menu, with the item's id.
using MenuEventHandler = std::function<void(App& app, const std::string& id)>;
// Another launch of the program while this one runs: its arguments and working directory. Called
// on the main thread; launches that arrive in one turn of the main loop are answered once, with
// the last one's arguments.
using SecondInstanceHandler = std::function<void(
    App& app, const std::vector<std::string>& arguments, const std::string& directory)>;

}  // namespace quorbit::shell
