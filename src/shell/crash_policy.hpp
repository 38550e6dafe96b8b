#pragma once

#include <chrono>
#include <optional>

namespace quorbit::shell {

enum class CrashResponse {
  reload,     // load the window's last page again
  show_page,  // it crashed again soon after: show the crash page and let the user decide
  leave,      // the crash page itself crashed: do nothing more, so nothing loops
};

// What a window does when its web process ends. `previous` is when the one before ended, if
// ever; `page_shown` whether the window shows the crash page now.
CrashResponse crash_response(std::optional<std::chrono::steady_clock::time_point> previous,
                             std::chrono::steady_clock::time_point now, bool page_shown);

}  // namespace quorbit::shell
