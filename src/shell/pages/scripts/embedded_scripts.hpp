#pragma once

#include <string_view>

namespace quorbit::shell::scripts {

// The shell's page scripts, compiled in from the .js files beside this header.
extern const std::string_view invoke_js;
extern const std::string_view relay_js;
extern const std::string_view notification_js;

}  // namespace quorbit::shell::scripts
