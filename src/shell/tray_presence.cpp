/*
 * Works out the icon's new state from the state before and what the bus reported, and whether a
 * line is due. It stores nothing: the caller has to keep `now` and pass it back as `before`, or a
 * repeated failure would be told again.
 */
#include "shell/tray_presence.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"

namespace quorbit::shell {

TrayReport tray_watcher_vanished(TrayPresence before) {
  switch (before) {
    case TrayPresence::unknown:
      return {TrayPresence::absent,
              "no tray is available: nothing on the session bus shows status icons"};
    case TrayPresence::shown:
      return {TrayPresence::absent,
              "no tray is available: the status area went away; the icon comes back with it"};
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
  // The step into absent already gave its line, so a further refusal stays silent.
  if (before == TrayPresence::absent) {
    return {TrayPresence::absent, std::nullopt};
  }
  return {
      TrayPresence::absent,
      fmt::format("no tray is available: the status area refused the icon: {}", printable(*error))};
}

}  // namespace quorbit::shell
