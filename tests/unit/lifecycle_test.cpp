/*
 * Checks how the app reacts to window events and run events. Each test opens windows in a fake
 * app, passes events to handle_window_event or handle_run_event, and then reads the fake's records
 * and the focus order kept in WindowState. A close request is answered through the event itself,
 * by setting close_prevented, so the tests look at the event after the handler has run.
 */
#include "app/lifecycle.hpp"

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "windows/window_opening.hpp"
#include "windows/window_state.hpp"

namespace quorbit::app {
namespace {

using shell::WindowEvent;

class Lifecycle : public ::testing::Test {
 protected:
  // The WindowState has to be registered before a test opens a window or reads the focus order,
  // because both look it up in the app.
  Lifecycle() { EXPECT_TRUE(app.managed_state().manage(std::make_shared<windows::WindowState>())); }

  // The label must name an open window. The handler changes this function's own copy of the event,
  // and returning that copy lets the caller see close_prevented.
  WindowEvent send(const std::string& label, WindowEvent event) {
    auto window = app.window(label);
    EXPECT_NE(window, nullptr) << label;
    handle_window_event(app, *window, event);
    return event;
  }

  std::vector<std::string> focus_order() { return app.state<windows::WindowState>().focus_order(); }

  testing::FakeApp app{testing::beta_config()};
};

TEST_F(Lifecycle, closing_the_only_admin_window_hides_it_instead) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  const auto event = send("main", {.kind = WindowEvent::Kind::close_requested});
  EXPECT_TRUE(event.close_prevented);
  EXPECT_FALSE(app.record("main").visible);
  // A hidden window keeps its place in the focus order, which is how it can be found again later.
  EXPECT_EQ(focus_order(), std::vector<std::string>{"main"});
}

TEST_F(Lifecycle, closing_one_of_two_admin_windows_lets_it_close_even_when_the_other_is_hidden) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  send("main", {.kind = WindowEvent::Kind::close_requested});  // hidden, still counts
  const auto event = send("main-1", {.kind = WindowEvent::Kind::close_requested});
  EXPECT_FALSE(event.close_prevented);
  // The handler merely lets the close go ahead; it neither hides nor closes the window, so the
  // record still says visible.
  EXPECT_TRUE(app.record("main-1").visible);
}

TEST_F(Lifecycle, other_windows_close_freely_and_never_touch_the_focus_order) {
  // Added straight to the fake and not through create_window, so it is no admin window and never
  // entered the focus order.
  app.add_window("inspector");
  EXPECT_FALSE(send("inspector", {.kind = WindowEvent::Kind::close_requested}).close_prevented);
  send("inspector", {.kind = WindowEvent::Kind::focus_changed, .focused = true});
  EXPECT_TRUE(focus_order().empty());
}

TEST_F(Lifecycle, focus_gain_moves_a_window_first_and_focus_loss_changes_nothing) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  // The second window opened is main-1, so main has to move ahead of it here. The later focus loss
  // must not undo that, or the last used window would be forgotten whenever the user switches to
  // another program.
  send("main", {.kind = WindowEvent::Kind::focus_changed, .focused = true});
  EXPECT_EQ(focus_order(), (std::vector<std::string>{"main", "main-1"}));
  send("main", {.kind = WindowEvent::Kind::focus_changed, .focused = false});
  EXPECT_EQ(focus_order(), (std::vector<std::string>{"main", "main-1"}));
}

TEST_F(Lifecycle, a_destroyed_window_leaves_the_focus_order) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  send("main-1", {.kind = WindowEvent::Kind::destroyed});
  EXPECT_EQ(focus_order(), std::vector<std::string>{"main"});
}

TEST_F(Lifecycle, reopen_brings_back_the_hidden_window) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  send("main", {.kind = WindowEvent::Kind::close_requested});
  handle_run_event(app, shell::RunEvent::reopen);
  EXPECT_TRUE(app.record("main").visible);
  // Still one label: the hidden window was shown again and no second one was created.
  EXPECT_EQ(app.created_labels().size(), 1u);
}

TEST_F(Lifecycle, an_exit_request_is_never_prevented_and_ready_does_nothing) {
  handle_run_event(app, shell::RunEvent::ready);
  handle_run_event(app, shell::RunEvent::exit_requested);
  handle_run_event(app, shell::RunEvent::exit);
  // Opening the first window is not the job of the ready event, and an exit request does not call
  // for an exit of its own, so no code is set.
  EXPECT_TRUE(app.created_labels().empty());
  EXPECT_EQ(app.exit_code(), std::nullopt);
}

}  // namespace
}  // namespace quorbit::app
