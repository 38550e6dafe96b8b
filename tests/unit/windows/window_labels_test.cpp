/*
 * Checks the rule for the labels of admin windows and the focus order that WindowState keeps by
 * label, most recent first and without repeats. The labels come from a counter, where 0 gives
 * "main" and n gives "main-n".
 */
#include <gtest/gtest.h>

#include "windows/window_state.hpp"

namespace quorbit::windows {
namespace {

TEST(QrbLabels, only_main_and_main_dash_digits_are_admin_window_labels) {
  const struct {
    const char* label;
    // "main-007" passes although the counter would not write it that way. The digit in "main-１" is
    // a full-width one, and only ASCII digits count.
    bool expected;
  } cases[] = {
      {"main", true},   {"main-1", true},   {"main-007", true}, {"main-42", true},
      {"main-", false}, {"main-1a", false}, {"main_1", false},  {"mainx", false},
      {"Main", false},  {"", false},        {"main-x", false},  {"main--1", false},
      {" main", false}, {"main-1 ", false}, {"main-１", false}, {"xmain", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_qrb_label(c.label), c.expected) << c.label;
  }
}

TEST(QrbLabels, the_counter_names_main_first_and_then_main_dash_n) {
  EXPECT_EQ(qrb_label_for(0), "main");
  EXPECT_EQ(qrb_label_for(1), "main-1");
  EXPECT_EQ(qrb_label_for(9), "main-9");
  // The largest 32-bit unsigned value must not turn negative on the way to text.
  EXPECT_EQ(qrb_label_for(4294967295u), "main-4294967295");
}

TEST(FocusOrder, focusing_moves_a_label_to_the_front_once) {
  WindowState state;
  state.mark_focused("main");
  state.mark_focused("main-1");
  state.mark_focused("main-2");
  state.mark_focused("main");
  // The second focus on "main" moves its entry from the back, and the other two keep their order.
  EXPECT_EQ(state.focus_order(), (std::vector<std::string>{"main", "main-2", "main-1"}));
  EXPECT_EQ(state.most_recent_label(), "main");
}

TEST(FocusOrder, forgetting_removes_only_that_label) {
  WindowState state;
  state.mark_focused("main-1");
  state.mark_focused("main");
  state.forget_window("main");
  // Forgetting a label that is not in the list changes nothing.
  state.forget_window("main-9");
  EXPECT_EQ(state.focus_order(), std::vector<std::string>{"main-1"});
  state.forget_window("main-1");
  EXPECT_EQ(state.most_recent_label(), std::nullopt);
}

}  // namespace
}  // namespace quorbit::windows
