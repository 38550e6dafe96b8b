#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::windows {

// "main", or "main-" followed by one or more ASCII digits and nothing else.
bool is_qrb_label(std::string_view label);

// The label of the window named by counter value n: "main" for 0, "main-<n>" after.
std::string qrb_label_for(std::uint32_t n);

// The labels of the admin windows, most recently focused first, and the counter that names new
// windows. The lock is held for one list operation only, never while a window is addressed.
class WindowState {
 public:
  WindowState() = default;
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  // Hands out the next window number; numbers are never reused, also when a window fails to build.
  std::uint32_t take_window_number() {
    return opened_count_.fetch_add(1, std::memory_order_seq_cst);
  }

  // Whether a refusal at the window limit is the first since a window last opened: a flood of
  // requests at the limit is reported once.
  bool first_refusal_at_limit() { return !limit_reported_.exchange(true); }
  void window_opened() { limit_reported_.store(false); }

  void mark_focused(std::string_view label);
  void forget_window(std::string_view label);
  std::optional<std::string> most_recent_label() const;
  std::vector<std::string> focus_order() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> focus_order_;
  std::atomic<std::uint32_t> opened_count_{0};
  std::atomic<bool> limit_reported_{false};
};

}  // namespace quorbit::windows
