#pragma once

#include "shell/builder.hpp"

namespace quorbit::app {

// Assembles the shell on the given platform, builds it from the compiled configuration and hands
// the main thread to its event loop. Does not return: the process ends inside the loop.
[[noreturn]] void run(shell::Backend& backend);

}  // namespace quorbit::app
