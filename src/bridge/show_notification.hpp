#pragma once

#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/commands.hpp"

namespace quorbit::bridge {

struct NotificationArguments {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> id;
  std::optional<std::string> open_url;
};

// The page command that turns a server event into a native notification: logged, dropped when
// its id was already handled in any window, silent while an admin window has focus, and
// otherwise shown with the page a click should open. Answers null, or the service's error text.
void show_notification(shell::App& app, const NotificationArguments& arguments,
                       shell::CommandReply reply);

// The declaration pages call: four optional text arguments.
shell::CommandSpec show_notification_command();

}  // namespace quorbit::bridge
