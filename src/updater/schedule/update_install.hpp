#pragma once

#include "shell/app.hpp"
#include "updater/feed/update_feed.hpp"

namespace quorbit::updater {

// The exit code that asks for a restart rather than an end.
constexpr int RESTART_EXIT_CODE = 2147483647;

// Downloads and verifies the update, keeps it as the pending one and asks to restart.
void download_update(shell::App& app, Update update);

// Asks "Restart now" / "Later" about whatever is pending when the user answers; returns at once.
void prompt_restart(shell::App& app);

// Asks the pages whether they may close, then takes the pending update, installs it and restarts;
// when a page keeps the user the update stays pending, and when the installation fails it goes
// back for the next quit.
void install_and_restart(shell::App& app);

// From the exit event: installs a pending update without restarting. An installation before a
// restart that is under way is waited for, and then the program starts again as it said.
void install_on_quit(shell::App& app);

}  // namespace quorbit::updater
