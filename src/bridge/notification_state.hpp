#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quorbit::bridge {

// The ids of the last notifications handled, shared by every window: each open admin page gets
// the same server event, and only the first may notify.
class NotificationState {
 public:
  static constexpr std::size_t default_limit = 200;

  explicit NotificationState(std::size_t limit = default_limit);
  NotificationState(const NotificationState&) = delete;
  NotificationState& operator=(const NotificationState&) = delete;

  // Records the id and gives true, or gives false when it is already remembered. Past the
  // limit, the oldest id is forgotten first.
  bool record(std::string_view id);

  bool contains(std::string_view id) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> shown_ids_;
  std::deque<std::string> shown_order_;
  std::size_t limit_;
};

}  // namespace quorbit::bridge
