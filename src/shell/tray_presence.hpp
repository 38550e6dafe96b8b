#pragma once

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

// The status area's watcher left the bus, or was never on it.
TrayReport tray_watcher_vanished(TrayPresence before);

// The watcher answered the icon's registration: with nothing when it took the icon, else with its
// error text, which comes from another program and is escaped for the line.
TrayReport tray_registration_answered(TrayPresence before,
                                      const std::optional<std::string_view>& error);

}  // namespace quorbit::shell
