/*
 * Admits gesture-free hand-overs through a sliding one-minute window, oldest time first.
 */
#include "shell/desktop/hand_over_limit.hpp"

namespace quorbit::shell {

bool HandOverLimit::admit(bool user_gesture, std::chrono::steady_clock::time_point now) {
  if (user_gesture) {
    return true;
  }
  while (!recent_.empty() && now - recent_.front() >= std::chrono::minutes(1)) {
    recent_.pop_front();
  }
  // Refused tries are not recorded, so they never lengthen the wait.
  if (recent_.size() >= per_minute) {
    return false;
  }
  recent_.push_back(now);
  return true;
}

}  // namespace quorbit::shell
