/*
 * Checks how admin windows are opened, labelled, limited and found again, with FakeApp in place of
 * a real window system. create_window builds a window and enters its label in the focus order;
 * open_window also focuses it and reports a failure on standard error. recent_window,
 * show_or_open_window and command_target_window then pick a window by focus or by that order. The
 * last tests cover settings and scripts that must end the program.
 */
#include "windows/window_opening.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_shell.hpp"
#include "windows/preload.hpp"
#include "windows/window_state.hpp"

namespace quorbit::windows {
namespace {

using testing::FakeApp;

// A test starts with a fresh app and a fresh WindowState, so its first label is "main". The state
// has to be managed before a window is created, because the focus order is kept there.
class WindowOpening : public ::testing::Test {
 protected:
  explicit WindowOpening(shell::AppConfig config = testing::beta_config())
      : app(std::move(config)) {
    // An ASSERT cannot be used in a constructor, as it returns from the function with a value.
    EXPECT_TRUE(app.managed_state().manage(std::make_shared<WindowState>()));
  }

  std::vector<std::string> focus_order() { return app.state<WindowState>().focus_order(); }

  FakeApp app;
};

TEST_F(WindowOpening, the_first_window_is_main_at_the_declared_start_page) {
  auto window = create_window(app, std::nullopt);
  ASSERT_TRUE(window);
  EXPECT_EQ((*window)->label(), "main");
  const auto record = app.record("main");
  EXPECT_EQ(record.request.declaration.url.value, "https://beta.quorbit.io/admin/");
  EXPECT_EQ(record.request.declaration.title, "Quorbit Beta");
  EXPECT_EQ(record.request.declaration.width, 1400);
  EXPECT_EQ(record.request.declaration.min_height, 600);
  EXPECT_EQ(record.request.user_agent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) Version/18.6 Safari/605.1.15 QuorbitDesktop/2.0.3");
  // Creating a window already puts it in the focus order, although no request to focus was made.
  EXPECT_EQ(focus_order(), std::vector<std::string>{"main"});
  EXPECT_EQ(record.calls, std::vector<std::string>{}) << "setup's window is not asked to focus";
}

TEST_F(WindowOpening, a_window_opened_on_a_url_shows_that_url_and_leaves_the_template_alone) {
  open_window(app, std::string("https://beta.quorbit.io/admin/leads/7"));
  EXPECT_EQ(app.record("main").url, "https://beta.quorbit.io/admin/leads/7");
  // The URL must go into a copy of the declaration. Written into the configuration, it would
  // become the start page of later windows.
  EXPECT_EQ(app.config().windows.front().url.value, "https://beta.quorbit.io/admin/");
}

TEST_F(WindowOpening, labels_count_up_and_are_never_reused_even_after_a_failed_build) {
  ASSERT_TRUE(create_window(app, std::nullopt));  // main
  ASSERT_TRUE(create_window(app, std::nullopt));  // main-1
  // The failure applies to one build: the next create_window succeeds again.
  app.fail_next_create("no display");
  EXPECT_FALSE(create_window(app, std::nullopt));  // main-2 is used up
  app.destroy("main");
  ASSERT_TRUE(create_window(app, std::nullopt));
  EXPECT_EQ(app.created_labels(), (std::vector<std::string>{"main", "main-1", "main-3"}));
  // "main" is still listed although its window is destroyed: only forget_window takes a label out,
  // and nothing called it here.
  EXPECT_EQ(focus_order(), (std::vector<std::string>{"main-3", "main-1", "main"}))
      << "a failed build leaves the focus order alone";
}

TEST_F(WindowOpening, windows_opened_at_once_from_many_threads_get_distinct_labels) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] {
      for (int j = 0; j < 6; ++j) {  // 48: below the window limit
        open_window(app, std::nullopt);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  auto labels = app.created_labels();
  std::sort(labels.begin(), labels.end());
  // Sorting brings equal labels together, so unique returns the end only if no two are the same.
  EXPECT_EQ(std::unique(labels.begin(), labels.end()), labels.end());
  EXPECT_EQ(labels.size(), 48u);
  EXPECT_EQ(focus_order().size(), 48u);
}

TEST_F(WindowOpening, open_window_focuses_the_new_window) {
  open_window(app, std::nullopt);
  // This request is what open_window adds to create_window.
  EXPECT_EQ(app.record("main").calls, std::vector<std::string>{"set_focus"});
}

TEST_F(WindowOpening, open_window_reports_a_failed_build_on_standard_error) {
  app.fail_next_create("the window system is gone");
  ::testing::internal::CaptureStderr();
  open_window(app, std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Quorbit Desktop] could not open a window: the window system is gone\n");
}

TEST_F(WindowOpening, at_the_window_limit_nothing_opens_and_each_time_it_is_reached_is_said_once) {
  app.add_window("sign-in");  // not an admin window: it does not count
  for (std::size_t i = 0; i < MAX_ADMIN_WINDOWS; ++i) {
    open_window(app, std::nullopt);
  }
  // The labels now run from "main" to "main-49", which is 50 windows, and "sign-in" took no place
  // among them.
  ASSERT_EQ(app.created_labels().size(), MAX_ADMIN_WINDOWS);

  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    open_window(app, std::nullopt);
  }
  const std::string refusal =
      "[Quorbit Desktop] could not open a window: 50 admin windows are open, the most there may "
      "be; close one first\n";
  // Three attempts give one message, since the text is compared as a whole.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), refusal);
  EXPECT_EQ(app.created_labels().size(), MAX_ADMIN_WINDOWS);

  // Below the limit a window opens again; at the limit once more, the refusal is said again.
  app.destroy("main-7");
  open_window(app, std::nullopt);
  // The three refused attempts used up no label: "main-49" is followed by "main-50". This differs
  // from a failed build, which does cost one.
  EXPECT_EQ(app.created_labels().back(), "main-50");
  ::testing::internal::CaptureStderr();
  open_window(app, std::nullopt);
  open_window(app, std::nullopt);
  // Opening a window below the limit made the message due again; of the two attempts here only the
  // first prints it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), refusal);
}

TEST_F(WindowOpening, recent_window_gives_none_when_the_first_label_is_gone) {
  ASSERT_TRUE(create_window(app, std::nullopt));
  ASSERT_TRUE(create_window(app, std::nullopt));
  app.destroy("main-1");  // still first in the focus order: nothing forgot it
  // "main" is still open, but recent_window looks at the first label alone and does not go on to
  // the next.
  EXPECT_EQ(recent_window(app), nullptr);
}

TEST_F(WindowOpening, recent_window_is_the_most_recently_focused) {
  ASSERT_TRUE(create_window(app, std::nullopt));
  ASSERT_TRUE(create_window(app, std::nullopt));
  // "main-1" was created last and would come first; the focus moves "main" ahead of it.
  app.state<WindowState>().mark_focused("main");
  ASSERT_NE(recent_window(app), nullptr);
  EXPECT_EQ(recent_window(app)->label(), "main");
}

TEST_F(WindowOpening, show_or_open_brings_back_the_recent_window_in_order) {
  ASSERT_TRUE(create_window(app, std::nullopt));
  show_or_open_window(app);
  // The order matters to the test: the window is restored and shown before it is asked to take the
  // focus.
  EXPECT_EQ(app.record("main").calls,
            (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  EXPECT_EQ(app.created_labels().size(), 1u);
}

TEST_F(WindowOpening, show_or_open_makes_every_request_even_when_each_fails) {
  ASSERT_TRUE(create_window(app, std::nullopt));
  // Requests to this window now fail, and a failure must not keep the later ones from being made.
  app.fail_requests("main");
  show_or_open_window(app);
  EXPECT_EQ(app.record("main").calls,
            (std::vector<std::string>{"unminimize", "show", "set_focus"}));
}

TEST_F(WindowOpening, show_or_open_opens_a_window_at_the_start_page_when_none_is_left) {
  show_or_open_window(app);
  EXPECT_EQ(app.created_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(app.record("main").url, "https://beta.quorbit.io/admin/");
}

TEST_F(WindowOpening, the_command_target_is_the_focused_admin_window) {
  ASSERT_TRUE(create_window(app, std::nullopt));
  ASSERT_TRUE(create_window(app, std::nullopt));
  // By the focus order "main-1" would be chosen, so this shows that real focus goes before it.
  app.set_focused("main", true);
  ASSERT_NE(command_target_window(app), nullptr);
  EXPECT_EQ(command_target_window(app)->label(), "main");
}

TEST_F(WindowOpening, without_focus_the_command_target_is_the_most_recent_admin_window) {
  ASSERT_TRUE(create_window(app, std::nullopt));
  ASSERT_TRUE(create_window(app, std::nullopt));
  app.add_window("devtools");
  app.set_focused("devtools", true);  // not an admin window: never a target
  ASSERT_NE(command_target_window(app), nullptr);
  // The focused window is passed over, and the choice falls to the label at the front of the focus
  // order.
  EXPECT_EQ(command_target_window(app)->label(), "main-1");
}

TEST_F(WindowOpening, no_window_means_no_command_target) {
  EXPECT_EQ(command_target_window(app), nullptr);
}

// Renames the one declaration that windows are built from, so that no "main" is left to find.
shell::AppConfig without_main_window() {
  auto config = testing::beta_config();
  config.windows.front().label = "other";
  return config;
}

shell::AppConfig with_bundled_main_window() {
  auto config = testing::beta_config();
  config.windows.front().url = {shell::WindowUrl::Kind::bundled, "index.html"};
  return config;
}

TEST(WindowOpeningConfiguration, a_configuration_without_the_main_window_stops_the_program) {
  FakeApp app(without_main_window());
  ASSERT_TRUE(app.managed_state().manage(std::make_shared<WindowState>()));
  // The statement runs in a child process, so its exit with status 1 does not end the test
  // program. The pattern is matched against what the child wrote to standard error.
  EXPECT_EXIT((void)create_window(app, std::nullopt), ::testing::ExitedWithCode(1),
              "^the configuration must declare the main window\n$");
}

TEST(WindowOpeningConfiguration, a_main_window_that_is_not_remote_stops_the_program) {
  // The main window is declared here, but with a bundled page, so the search for it succeeds and
  // the check of its address has to stop the program.
  FakeApp app(with_bundled_main_window());
  ASSERT_TRUE(app.managed_state().manage(std::make_shared<WindowState>()));
  EXPECT_EXIT((void)create_window(app, std::nullopt), ::testing::ExitedWithCode(1),
              "^the main window must load the remote QRB admin\n$");
}

TEST(AdminPageScript,
     the_app_config_takes_the_markers_place_and_a_script_without_it_stops_the_program) {
  // The config goes in as it is, without quotes or escapes, and becomes an object literal in the
  // script.
  EXPECT_EQ(splice_app_config("define(\"C\", /*APP_CONFIG*/); x();", R"({"a":1})"),
            R"(define("C", {"a":1}); x();)");
  const std::string script = preload_script(R"({"appEnv":"beta"})");
  EXPECT_EQ(script.find("/*APP_CONFIG*/"), std::string::npos);
  // The first and the last match are at the same position, so the config is not put in twice.
  EXPECT_EQ(script.find(R"({"appEnv":"beta"})"), script.rfind(R"({"appEnv":"beta"})"));
  // Without a marker the page would run without its config, so the program ends instead of
  // returning the script unchanged.
  EXPECT_EXIT((void)splice_app_config("define(\"C\", {});", "{}"), ::testing::ExitedWithCode(1),
              "^the admin page script has no /\\*APP_CONFIG\\*/ marker\n$");
}

}  // namespace
}  // namespace quorbit::windows
