#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace quorbit::shell {

// Tells clicks from dismissals where the desktop answers a click on a notification itself
// (GNOME Shell before 46, for a notification without a default action): it brings the program's
// window to the front, or launches the program again when no window is shown, and closes the
// notification as dismissed. The program hears of the click only as that close paired, within a
// moment and in either order, with one of its admin windows taking the focus, or with the
// activation that follows. A close alone is a dismissal.
//
// Decisions come only from the events passed in, each with the time the caller saw it: no clock,
// no windows, no bus.
class ClosePairing {
 public:
  using Clock = std::chrono::steady_clock;
  // How far apart a close and the focus or activation it goes with may arrive. A click on the
  // banner is followed by the focus within a few ms, one in the message list comes with it; the
  // rest is room for a busy machine.
  static constexpr std::chrono::milliseconds pairing_window{1000};
  // Closes this close together came from one action: a click closes one notification, the
  // message list's "Clear" all of them, and none of those is a click.
  static constexpr std::chrono::milliseconds batch_gap{100};
  // A focus this long after the latest close may still be waiting for its own: a click in the
  // message list gives the focus first, so the close that follows within this time is the click,
  // not an older one (the banner closed with its x just before).
  static constexpr std::chrono::milliseconds own_close_wait{100};
  // Closes kept waiting for their pair; more within one pairing window are a flood, never a click.
  static constexpr std::size_t kept_closes = 64;

  // A notification shown this way closed as dismissed. `window_focused`: an admin window had the
  // focus as the close arrived; `window_shown`: one was shown at all.
  struct Closed {
    std::uint32_t id;
    Clock::time_point at;
    bool window_focused;
    bool window_shown;
  };
  // An admin window took the focus.
  struct FocusTaken {
    Clock::time_point at;
  };
  // The desktop activated the program (launched it again, or asked the running copy to show
  // itself).
  struct Activated {
    Clock::time_point at;
  };
  // The time a decision asked to be woken at has come.
  struct Woken {
    Clock::time_point at;
  };
  using Event = std::variant<Closed, FocusTaken, Activated, Woken>;

  struct Decision {
    std::optional<std::uint32_t> clicked;
    // Closes that no event can make a click any more, oldest first.
    std::vector<std::uint32_t> dismissed;
    // Pass Woken then, unless another event comes first.
    std::optional<Clock::time_point> wake_at;

    friend bool operator==(const Decision&, const Decision&) = default;
  };

  Decision on(const Event& event);

 private:
  struct Waiting {
    std::uint32_t id;
    Clock::time_point at;
    bool window_shown;
  };

  Decision closed(const Closed& close);
  Decision focused(Clock::time_point at);
  Decision activated(Clock::time_point at);
  Decision woken(Clock::time_point at);
  // The newest close made before `at` that an event of this kind can go with.
  const Waiting* latest(Clock::time_point at, bool focus) const;
  // `chosen` was the click, unless closes came with it in one batch; the rest are dismissals.
  void decide(const Waiting& chosen, Decision& decision);
  void expire(Clock::time_point now, Decision& decision);

  std::deque<Waiting> waiting_;  // oldest first
  // A focus not yet paired: the close of a click in the message list may follow it.
  std::optional<Clock::time_point> focus_taken_;
};

}  // namespace quorbit::shell
