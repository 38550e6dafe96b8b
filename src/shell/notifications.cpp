#include "shell/notifications.hpp"

#include <fmt/format.h>

#include <charconv>

#include "common/markup.hpp"

namespace quorbit::shell {

FreedesktopClicks freedesktop_clicks(std::string_view server_name, std::string_view version,
                                     bool desktop_entry_installed) {
  if (server_name != "gnome-shell" || !desktop_entry_installed) {
    return FreedesktopClicks::default_action;
  }
  // "43.9", "45.rc", "46.alpha": the major number leads. One that does not parse is a shell
  // this program does not know, which is taken to be a recent one.
  unsigned major = 0;
  const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), major);
  if (error != std::errc() || end == version.data()) {
    return FreedesktopClicks::default_action;
  }
  return major < 46 ? FreedesktopClicks::shell_opens_the_program
                    : FreedesktopClicks::default_action;
}

NotifyCall notify_call(const NotificationRequest& request, const AppConfig& config,
                       bool body_markup, FreedesktopClicks clicks, std::uint64_t serial) {
  NotifyCall call;
  call.app_name = config.product_name;
  call.summary = request.title.value_or(config.product_name);
  call.body = body_markup ? escape_markup(request.body) : request.body;
  call.hints = {{"desktop-entry", config.identifier}};
  if (clicks == FreedesktopClicks::shell_opens_the_program) {
    call.app_name = fmt::format("{} {}", config.product_name, serial);
  } else {
    // The "default" action is what a click on the notification's body invokes.
    call.actions = {"default", "Open"};
  }
  return call;
}

AppNotification app_notification(const NotificationRequest& request, const AppConfig& config) {
  return AppNotification{request.title.value_or(config.product_name), request.body,
                         config.identifier, std::string("app.") + app_notification_action};
}

}  // namespace quorbit::shell
