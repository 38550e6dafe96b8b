#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace quorbit::shell {

// How many outside URLs the program hands to the browser without a user action. A page (or a
// frame inside it) that sends the browser one URL after another must not flood the desktop with
// browser windows; what the user clicked always goes through.
class HandOverLimit {
 public:
  static constexpr std::size_t per_minute = 3;

  // Whether this hand-over may go ahead; one without a user action counts against the limit.
  bool admit(bool user_gesture, std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> recent_;  // admitted without a gesture
};

}  // namespace quorbit::shell
