#pragma once

#include "shell/app.hpp"

namespace quorbit::app {

// Runs once, on the main thread, when the event loop is ready: listens for notification clicks
// opens the first admin window and puts the tray icon up.
shell::Result<void> setup(shell::App& app);

}  // namespace quorbit::app
