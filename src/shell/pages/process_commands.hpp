#pragma once

#include <vector>

#include "shell/commands.hpp"

namespace quorbit::shell {

// The page commands through which a page could end or restart the application. They exist so
// that the access rules decide about them like any other command; the rules grant them to no page.
std::vector<CommandSpec> process_commands();

}  // namespace quorbit::shell
