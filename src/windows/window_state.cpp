/*
 * Checks and builds window labels, and keeps a list ordered by latest focus whose readers get
 * copies made under the mutex, so a label may be outdated by the time its window is looked up.
 */
#include "windows/window_state.hpp"

#include <algorithm>

namespace quorbit::windows {

bool is_qrb_label(std::string_view label) {
  constexpr std::string_view base = "main";
  if (!label.starts_with(base)) {
    return false;
  }
  const std::string_view rest = label.substr(base.size());
  if (rest.empty()) {
    return true;
  }
  // The dash needs at least one digit after it: "main-" and "main2" fail, "main-07" passes.
  if (rest.size() < 2 || rest.front() != '-') {
    return false;
  }
  return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string qrb_label_for(std::uint32_t n) {
  return n == 0 ? std::string("main") : "main-" + std::to_string(n);
}

void WindowState::mark_focused(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Erasing first keeps each label in the list once: focusing a in [b, a] gives [a, b].
  std::erase(focus_order_, label);
  focus_order_.insert(focus_order_.begin(), std::string(label));
}

void WindowState::forget_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::erase(focus_order_, label);
}

std::optional<std::string> WindowState::most_recent_label() const {
  std::lock_guard lock(mutex_);
  if (focus_order_.empty()) {
    return std::nullopt;
  }
  return focus_order_.front();
}

std::vector<std::string> WindowState::focus_order() const {
  std::lock_guard lock(mutex_);
  return focus_order_;
}

}  // namespace quorbit::windows
