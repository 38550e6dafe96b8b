#pragma once

#include <string>
#include <string_view>

#include "shell/app_config.hpp"

namespace quorbit::windows {

// Admin pages are written for Safari; the suffix tells the admin that the desktop shell is asking.
inline constexpr std::string_view BASE_USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.6 Safari/605.1.15";

std::string user_agent(const shell::Version& version);

}  // namespace quorbit::windows
