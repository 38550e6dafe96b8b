#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/error.hpp"

namespace quorbit::shell {

using NotificationExtra = std::map<std::string, nlohmann::json>;

struct NotificationRequest {
  std::optional<std::string> title;  // without one, the product name
  std::string body;
  NotificationExtra extra;  // kept with the notification and handed back on a click
};

struct NotificationClick {
  // Absent when the facility cannot tell which notification was clicked.
  std::optional<NotificationExtra> extra;
};

// The desktop's notification service, as the program uses it.
class Notifications {
 public:
  virtual ~Notifications() = default;
  // Shows the notification; `done` runs on the main thread once the service has answered, failed
  // or timed out.
  virtual void show(NotificationRequest request, std::function<void(Result<void>)> done) = 0;
  // Listeners live for the life of the process and are called for every click on a notification
  // that this program showed.
  virtual void add_click_listener(std::function<void(const NotificationClick&)> listener) = 0;
};

// The arguments of one org.freedesktop.Notifications.Notify call, built apart from sending it.
struct NotifyCall {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // identifier, label, identifier, label, ...
  std::map<std::string, std::string> hints;
  std::int32_t expire_timeout = -1;

  friend bool operator==(const NotifyCall&, const NotifyCall&) = default;
};

// The fields of one notification for the desktop's application notification service
// (org.gtk.Notifications), which shows bodies as plain text and names the application by its
// desktop entry. A click activates `default_action` of the application with the notification's key.
struct AppNotification {
  std::string title;
  std::string body;
  std::string icon_name;
  std::string default_action;

  friend bool operator==(const AppNotification&, const AppNotification&) = default;
};

// How the org.freedesktop.Notifications server in use tells the program of a click.
enum class FreedesktopClicks {
  // ActionInvoked with the "default" action, after ActivationToken where the server sends one.
  default_action,
  // GNOME Shell before 46: a click on a notification without a default action makes the shell
  // bring the program's window forward itself, with the focus that its other paths cannot give
  // (their activations carry no token Mutter takes); the program only sees the notification
  // close as dismissed, paired with the focus (ClosePairing).
  shell_opens_the_program,
};

// From GetServerInformation's name and version, and whether the desktop finds the program's
// desktop entry: without one, GNOME's shell cannot tell which program to bring forward once its
// windows are all hidden, and its click would open nothing.
FreedesktopClicks freedesktop_clicks(std::string_view server_name, std::string_view version,
                                     bool desktop_entry_installed);

// The application action a click on an application notification activates; its target is the
// notification's key.
inline constexpr const char* app_notification_action = "notification-clicked";

AppNotification app_notification(const NotificationRequest& request, const AppConfig& config);

// body_markup: the service renders markup in bodies, so the body's text is escaped to show as
// written (a page's "<b>" or "&" must not turn into formatting or break the notification).
// `serial` numbers the program's notifications; where the shell opens the program it makes each
// notification a source of its own (the shell closes every notification of a source on a click),
// and the desktop entry still names the program.
NotifyCall notify_call(const NotificationRequest& request, const AppConfig& config,
                       bool body_markup,
                       FreedesktopClicks clicks = FreedesktopClicks::default_action,
                       std::uint64_t serial = 0);

}  // namespace quorbit::shell
