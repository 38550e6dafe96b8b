#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One window that an ended web process took down, and what it does about it.
struct CrashedWindow {
  std::string label;
  CrashResponse response;
  std::string page;  // the page it reloads; may be empty
};

// The one diagnostic line for a web process that ended, taking down `windows` (at least one):
// how many, which, and what each does. `how` says how it ended ("crashed", ...).
std::string crash_line(std::string_view how, const std::vector<CrashedWindow>& windows);

}  // namespace quorbit::shell
