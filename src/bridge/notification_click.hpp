#pragma once

#include "shell/app.hpp"
#include "shell/notifications.hpp"

namespace quorbit::bridge {

// A click on one of the program's notifications: its page opens in the most recently focused
// admin window, which comes to the front, or in a new one; without a usable page the most recent
// window simply comes back. Safe on any thread.
void on_notification_clicked(shell::App& app, const shell::NotificationClick& click);

}  // namespace quorbit::bridge
