#pragma once

#include <string>
#include <string_view>

namespace quorbit::windows {

// The page script of every admin window, with the app-config object spliced in as the value of
// QUORBIT_APP_CONFIG.
std::string preload_script(std::string_view app_config_json);

}  // namespace quorbit::windows
