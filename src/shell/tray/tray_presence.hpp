#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::shell {

// Whether the desktop's status area shows the tray icon, as far as the program knows. A status
// area that comes and goes (a panel restart, a flapping or hostile watcher) is reported once per
// change, never once per attempt.
enum class TrayPresence { unknown, shown, absent };

struct TrayReport {
  TrayPresence now;
  std::optional<std::string> line;  // for standard error
};

// How often a status area that takes the icon and then goes away is told: the first time at once,
// then at most once a minute, with how often it went since the last line, so a watcher that
// flaps cannot fill the log.
class TrayDepartures {
 public:
  static constexpr std::chrono::seconds interval{60};
  // Counts one departure; gives how many went untold before it, or nothing to stay silent.
  std::optional<int> count(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_told_;
  int untold_ = 0;
};

// The status area's watcher left the bus, or was never on it.
TrayReport tray_watcher_vanished(TrayPresence before, TrayDepartures& departures,
                                 std::chrono::steady_clock::time_point now);

// The watcher answered the icon's registration: with nothing when it took the icon, else with its
// error text, which comes from another program and is escaped for the line.
TrayReport tray_registration_answered(TrayPresence before,
                                      const std::optional<std::string_view>& error);

}  // namespace quorbit::shell
