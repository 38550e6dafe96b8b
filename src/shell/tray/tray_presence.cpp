/*
 * Works out the tray's new presence and the line to report, if any, when the watcher vanishes or a
 * registration is answered. The caller passes in the presence from before, while TrayDepartures
 * carries the count that keeps repeated departures from repeating the line.
 */
#include "shell/tray/tray_presence.hpp"

#include <fmt/format.h>

#include <utility>

#include "common/diagnostics.hpp"

namespace quorbit::shell {

std::optional<int> TrayDepartures::count(std::chrono::steady_clock::time_point now) {
  // last_told_ stays put here, so frequent departures cannot postpone the next line for ever.
  if (last_told_ && now - *last_told_ < interval) {
    ++untold_;
    return std::nullopt;
  }
  last_told_ = now;
  // Two departures held back since the last line give 2 here and restart the count at 0; the
  // present one is not included.
  return std::exchange(untold_, 0);
}

TrayReport tray_watcher_vanished(TrayPresence before, TrayDepartures& departures,
                                 std::chrono::steady_clock::time_point now) {
  switch (before) {
    case TrayPresence::unknown:
      return {TrayPresence::absent,
              "no tray is available: nothing on the session bus shows status icons"};
    case TrayPresence::shown: {
      const auto untold = departures.count(now);
      if (!untold) {
        return {TrayPresence::absent, std::nullopt};
      }
      constexpr std::string_view went =
          "no tray is available: the status area went away; the icon comes back with it";
      return {TrayPresence::absent,
              *untold == 0 ? std::string(went)
                           : fmt::format("{} (it went away {} more times since the last such line)",
                                         went, *untold)};
    }
    case TrayPresence::absent:
      break;
  }
  return {TrayPresence::absent, std::nullopt};
}

TrayReport tray_registration_answered(TrayPresence before,
                                      const std::optional<std::string_view>& error) {
  if (!error) {
    return {TrayPresence::shown, std::nullopt};
  }
  // Already absent means no new line, so repeated refusals are reported once.
  if (before == TrayPresence::absent) {
    return {TrayPresence::absent, std::nullopt};
  }
  return {
      TrayPresence::absent,
      fmt::format("no tray is available: the status area refused the icon: {}", printable(*error))};
}

}  // namespace quorbit::shell
