/*
 * Checks the size limits on menu calls and the messages about a missing tray. refuse_menu_call
 * gives a refusal text or nothing. The tray functions take the last known presence and return the
 * new one, with a line to report if there is something to tell. TrayDepartures carries the memory
 * between departures, so the caller has to pass the same object each time for repeats to be held
 * back and counted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/menus/menu_call_limits.hpp"
#include "shell/tray/tray_presence.hpp"

namespace quorbit::shell {
namespace {

// The limits are inclusive: 32 properties and 64 items pass, 33 and 65 do not. Ids and property
// names are limited separately, so GetGroupProperties can be refused for either one.
TEST(MenuCallLimits, calls_within_the_limits_go_ahead_and_larger_ones_are_refused_by_name) {
  const struct {
    const char* method;
    MenuCallSize size;
    std::optional<std::string> refusal;
  } cases[] = {
      {"GetLayout", {}, std::nullopt},
      {"GetLayout", {.property_names = 32}, std::nullopt},
      {"GetLayout",
       {.property_names = 100000},
       "GetLayout asks for 100000 properties; one call may ask for at most 32"},
      {"AboutToShowGroup", {.ids = 64}, std::nullopt},
      {"AboutToShowGroup",
       {.ids = 1000000},
       "AboutToShowGroup asks about 1000000 menu items; one call may ask about at most 64"},
      {"GetGroupProperties",
       {.ids = 65, .property_names = 1},
       "GetGroupProperties asks about 65 menu items; one call may ask about at most 64"},
      {"GetGroupProperties",
       {.ids = 5, .property_names = 33},
       "GetGroupProperties asks for 33 properties; one call may ask for at most 32"},
      {"EventGroup", {.events = 20}, std::nullopt},
      {"EventGroup", {.events = 65}, "EventGroup sends 65 events; one call may send at most 64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refuse_menu_call(c.method, c.size), c.refusal) << c.method;
  }
}

TEST(TrayPresence, each_change_of_the_status_area_is_reported_once_and_attempts_are_not) {
  using P = TrayPresence;
  const std::string nothing = "no tray is available: nothing on the session bus shows status icons";
  const std::string went =
      "no tray is available: the status area went away; the icon comes back "
      "with it";
  const std::string refused = "no tray is available: the status area refused the icon: ";
  // Shared by the three departure rows, which run from top to bottom as the table is built.
  TrayDepartures departures;
  const auto at = std::chrono::steady_clock::time_point{};
  // The line depends on the presence before the event. Going from unknown to absent says nothing
  // shows icons, from shown to absent says the area went away, and absent to absent stays silent.
  // The first row does not use up the allowance for the second, although both happen at the same
  // instant. Error text from the other side is escaped before it joins the line.
  const struct {
    const char* what;
    TrayReport report;
    P now;
    std::optional<std::string> line;
  } cases[] = {
      {"no watcher at start", tray_watcher_vanished(P::unknown, departures, at), P::absent,
       nothing},
      {"the watcher goes after taking the icon", tray_watcher_vanished(P::shown, departures, at),
       P::absent, went},
      {"it goes again", tray_watcher_vanished(P::absent, departures, at), P::absent, std::nullopt},
      {"it takes the icon", tray_registration_answered(P::absent, std::nullopt), P::shown,
       std::nullopt},
      {"it refuses the icon", tray_registration_answered(P::shown, "no"), P::absent,
       refused + "no"},
      {"it refuses again", tray_registration_answered(P::absent, "no"), P::absent, std::nullopt},
      {"its error is escaped", tray_registration_answered(P::unknown, "a\nb\x1b[2J"), P::absent,
       refused + "a\\nb\\x1b[2J"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.report.now, c.now) << c.what;
    EXPECT_EQ(c.report.line, c.line) << c.what;
  }
}

// The departure at second 0 is told, those at 1 to 59 are only counted, and the one at 60 is told
// with that count of 59, not including itself. The departures from 61 to 100 are silent again,
// which leaves two lines.
TEST(TrayPresence, a_status_area_that_keeps_taking_the_icon_and_going_is_told_once_a_minute) {
  const std::string went =
      "no tray is available: the status area went away; the icon comes back with it";
  TrayDepartures departures;
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::vector<std::string> lines;
  // A hundred flaps in the first minute, one a second, then one more after it.
  for (int second = 0; second <= 100; ++second) {
    const auto now = start + std::chrono::seconds(second);
    // Taking the icon gives no tray line of its own, but it brings the state back to shown, the
    // state from which the next departure is passed in.
    ASSERT_EQ(tray_registration_answered(TrayPresence::absent, std::nullopt).now,
              TrayPresence::shown);
    const TrayReport report = tray_watcher_vanished(TrayPresence::shown, departures, now);
    EXPECT_EQ(report.now, TrayPresence::absent);
    if (report.line) {
      lines.push_back(*report.line);
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       went, went + " (it went away 59 more times since the last such line)"}));
}

}  // namespace
}  // namespace quorbit::shell
