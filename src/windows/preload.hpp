#pragma once

#include <string>
#include <string_view>

namespace quorbit::windows {

// The page script of every admin window, with the app-config object spliced in as the value of
// QUORBIT_APP_CONFIG.
std::string preload_script(std::string_view app_config_json);

// Puts the app-config object in place of the script's marker. A script without the marker is a
// broken build, not a page fault: the process stops with a message rather than hand pages a
// script that lacks its configuration.
std::string splice_app_config(std::string_view script, std::string_view app_config_json);

}  // namespace quorbit::windows
