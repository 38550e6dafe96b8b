/*
 * Sorts a web process crash into one of three answers; the shown page is checked first, so it
 * outranks the timing.
 */
#include "shell/crash_policy.hpp"

namespace quorbit::shell {

CrashResponse crash_response(std::optional<std::chrono::steady_clock::time_point> previous,
                             std::chrono::steady_clock::time_point now, bool page_shown) {
  if (page_shown) {
    return CrashResponse::leave;
  }
  // At 59 seconds the page is shown; at exactly 60, reload.
  if (previous && now - *previous < std::chrono::minutes(1)) {
    return CrashResponse::show_page;
  }
  return CrashResponse::reload;
}

}  // namespace quorbit::shell
