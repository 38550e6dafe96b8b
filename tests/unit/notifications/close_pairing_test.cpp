/*
 * Plays scripted timelines of closes, focuses, activations and wake-ups into a ClosePairing and
 * compares the decision returned for each event with the expected one. Small builders turn ids and
 * milliseconds into events and decisions, so that a case reads as a timeline. The pairing carries
 * state from one step to the next, which makes the order of steps part of each case. No real time
 * passes: the pairing learns the time from the events alone. A second test floods one pairing with
 * closes and counts what it hands back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/notifications/notification_close_pairing.hpp"

namespace quorbit::shell {
namespace {

using namespace std::chrono_literals;
using Clock = ClosePairing::Clock;

// One event at a time in ms from the start, and what the pairing makes of it there.
struct Step {
  ClosePairing::Event event;
  ClosePairing::Decision decision;
};

// Time zero for every event here is the clock's epoch, so results do not depend on when the test
// runs.
const Clock::time_point start{};

// The defaults describe a close made while a window is shown but none has the focus. Such a close
// cannot be judged yet and waits for a later event.
ClosePairing::Event closed(std::uint32_t id, int ms, bool focused = false, bool shown = true) {
  return ClosePairing::Closed{id, start + std::chrono::milliseconds(ms), focused, shown};
}
ClosePairing::Event focus(int ms) {
  return ClosePairing::FocusTaken{start + std::chrono::milliseconds(ms)};
}
ClosePairing::Event activated(int ms) {
  return ClosePairing::Activated{start + std::chrono::milliseconds(ms)};
}
ClosePairing::Event woken(int ms) {
  return ClosePairing::Woken{start + std::chrono::milliseconds(ms)};
}
// Nothing clicked, nothing dismissed and no wake-up wanted, which is also the answer to a close
// that is still undecided.
ClosePairing::Decision none() {
  return {};
}
// The dismissed ids are earlier closes settled by the same event: closes 1 at 0 ms and 2 at 600
// ms, then a focus at 610 ms, give click(2, {1}).
ClosePairing::Decision click(std::uint32_t id, std::vector<std::uint32_t> dismissed = {}) {
  return {id, std::move(dismissed), std::nullopt};
}
ClosePairing::Decision dismiss(std::vector<std::uint32_t> ids) {
  return {std::nullopt, std::move(ids), std::nullopt};
}
// The pairing only names the time at which it wants to be asked again; the case must deliver the
// Woken event itself.
ClosePairing::Decision wake_at(int ms) {
  return {std::nullopt, {}, start + std::chrono::milliseconds(ms)};
}

// A focus 12 ms after a close settles it at once, but one 300 ms or more after it is held for
// another 100 ms, because a close of its own may still follow. With close 1 at 0 and a focus at
// 600, the pairing asks for 700; close 2 at 602 then takes the focus, and 1 becomes a dismissal.
TEST(ClosePairing, a_close_is_a_click_only_with_the_focus_or_activation_that_goes_with_it) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the banner: the close, then the window focused a few ms later",
       {{closed(1, 0), none()}, {focus(12), click(1)}}},
      {"the message list: the focus first, the close within ms",
       {{focus(0), none()}, {closed(1, 2, true), click(1)}}},
      {"the message list: both at once, close first",
       {{closed(1, 0), none()}, {focus(0), click(1)}}},
      {"a busy machine: the focus most of a second late, and no close of its own after it",
       {{closed(1, 0), none()}, {focus(990), wake_at(1090)}, {woken(1090), click(1)}}},
      {"the x on one banner, then a click on another in the message list: the focus goes with the "
       "close that follows it",
       {{closed(1, 0), none()},
        {focus(600), wake_at(700)},
        {closed(2, 602, true), click(2, {1})},
        {woken(700), none()}}},
      {"the window closed to the tray: the launch that follows",
       {{closed(1, 0, false, false), none()}, {activated(180), click(1)}}},
      {"the banner's x: a close and nothing after it; a later focus is the user's own",
       {{closed(1, 0), none()}, {focus(1500), dismiss({1})}}},
      {"a close while a window has had the focus all along is a dismissal",
       {{closed(1, 0, true), dismiss({1})}, {focus(10), none()}}},
      {"a focus taken and lost again before the close was for something else",
       {{focus(0), none()}, {closed(1, 400), none()}, {activated(2000), dismiss({1})}}},
      {"a focus taken long before the close does not pair with it",
       {{focus(0), none()}, {closed(1, 1200, true), dismiss({1})}}},
      {"with no window shown, a window taking the focus (the tray brought it back) is no click",
       {{closed(1, 0, false, false), none()},
        {focus(50), none()},
        {activated(2000), dismiss({1})}}},
      {"an activation goes with a close made while a window was shown too",
       {{closed(1, 0), none()}, {activated(100), click(1)}}},
      {"one focus makes one click: the next close waits for an event of its own",
       {{closed(1, 0), none()},
        {focus(10), click(1)},
        {closed(2, 20), none()},
        {focus(2000), dismiss({2})}}},
      {"x on one banner, a click on the next: the latest close is the click",
       {{closed(1, 0), none()}, {closed(2, 600), none()}, {focus(610), click(2, {1})}}},
      {"the message list's Clear closes them all at once: no click, even with a focus",
       {{closed(1, 0), none()},
        {closed(2, 1), none()},
        {closed(3, 2), none()},
        {focus(300), wake_at(400)},
        {woken(400), dismiss({1, 2, 3})}}},
      {"a close the shell made with another of the same source is no single click",
       {{closed(1, 0), none()}, {closed(2, 0), none()}, {focus(8), dismiss({1, 2})}}},
      {"a focus with nothing waiting pairs with nothing once its moment has gone",
       {{focus(0), none()}, {focus(500), none()}, {closed(1, 1600), none()}}},
  };
  for (const auto& c : cases) {
    // The cases reuse ids and times, so a close or focus left waiting by one must not reach the
    // next.
    ClosePairing pairing;
    int index = 0;
    for (const auto& step : c.steps) {
      EXPECT_EQ(pairing.on(step.event), step.decision) << c.name << ", event " << index;
      ++index;
    }
  }
}

TEST(ClosePairing, a_flood_of_closes_keeps_a_bounded_few_and_none_of_them_is_a_click) {
  ClosePairing pairing;
  std::vector<std::uint32_t> dismissed;
  for (std::uint32_t id = 1; id <= 10000; ++id) {
    // Integer division puts a hundred closes into each millisecond: ids 100 to 199 fall at 1 ms,
    // and id 10000 at 100 ms.
    const auto decision =
        pairing.on(ClosePairing::Closed{id, start + 1ms * (id / 100), false, true});
    EXPECT_FALSE(decision.clicked);
    dismissed.insert(dismissed.end(), decision.dismissed.begin(), decision.dismissed.end());
  }
  // Closes over the limit come back as dismissed during the flood, and the focus below releases
  // the rest, so the two counts add up to 10000.
  EXPECT_EQ(dismissed.size(), 10000 - ClosePairing::kept_closes);
  const auto last = pairing.on(ClosePairing::FocusTaken{start + 100ms});
  EXPECT_FALSE(last.clicked);
  EXPECT_EQ(last.dismissed.size(), ClosePairing::kept_closes);
}

}  // namespace
}  // namespace quorbit::shell
