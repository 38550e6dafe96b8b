/*
 * Keeps a bounded memory of ids in two containers that must change together under the mutex: a set
 * for lookup and a queue for age.
 */
#include "bridge/notification_state.hpp"

namespace quorbit::bridge {

NotificationState::NotificationState(std::size_t limit) : limit_(limit) {
  shown_ids_.reserve(limit);
}

bool NotificationState::record(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::string key(id);
  // A repeated id keeps its old place in the queue.
  if (shown_ids_.contains(key)) {
    return false;
  }
  // With a limit of 200, the 201st new id pushes out the first. The empty check guards front()
  // when the limit is 0.
  if (shown_order_.size() >= limit_ && !shown_order_.empty()) {
    shown_ids_.erase(shown_order_.front());
    shown_order_.pop_front();
  }
  shown_order_.push_back(key);
  shown_ids_.insert(std::move(key));
  return true;
}

bool NotificationState::contains(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return shown_ids_.contains(std::string(id));
}

std::size_t NotificationState::size() const {
  std::lock_guard lock(mutex_);
  return shown_order_.size();
}

}  // namespace quorbit::bridge
