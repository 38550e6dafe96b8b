#pragma once

#include "shell/app.hpp"

namespace quorbit::updater {

// Registers UpdateState and, when this build may update, starts the thread "updater" that checks
// 10 s after start and then 4 h after the end of each check. Never fails; writes its own lines.
void start_update_checks(shell::App& app);

// One check: asks the feed for a newer version and, unless that version is already pending,
// downloads it and asks the user to restart. Every outcome is logged.
void check_for_update(shell::App& app);

}  // namespace quorbit::updater
