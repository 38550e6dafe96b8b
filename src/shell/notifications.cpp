/*
 * Translates a notification request into the fields of either desktop service, without sending
 * anything. Both forms fall back to the product name for a missing title and carry the
 * application's identifier.
 */
#include "shell/notifications.hpp"

#include "common/markup.hpp"

namespace quorbit::shell {

NotifyCall notify_call(const NotificationRequest& request, const AppConfig& config,
                       bool body_markup) {
  NotifyCall call;
  call.app_name = config.product_name;
  // Only an absent title is replaced; one that is present but empty stays empty.
  call.summary = request.title.value_or(config.product_name);
  call.body = body_markup ? escape_markup(request.body) : request.body;
  // The "default" action is what a click on the notification's body invokes.
  call.actions = {"default", "Open"};
  call.hints = {{"desktop-entry", config.identifier}};
  return call;
}

AppNotification app_notification(const NotificationRequest& request, const AppConfig& config) {
  return AppNotification{request.title.value_or(config.product_name), request.body,
                         config.identifier, std::string("app.") + app_notification_action};
}

}  // namespace quorbit::shell
