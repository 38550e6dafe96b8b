/*
 * Runs page_load_hook against a fake app in the beta configuration and checks which loads evaluate
 * a script. The fixture registers the window state and then makes a window; load() calls the hook
 * with both output streams captured and counts the evaluations the fake app recorded for "main".
 * The tests differ in address, load event and whether requests fail.
 */
#include "windows/page_load_hook.hpp"

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "windows/window_opening.hpp"
#include "windows/window_state.hpp"

namespace quorbit::windows {
namespace {

class PageLoadHook : public ::testing::Test {
 protected:
  PageLoadHook() {
    EXPECT_TRUE(app.managed_state().manage(std::make_shared<WindowState>()));
    window = *create_window(app, std::nullopt);
  }

  // Gives the number of scripts evaluated and what was written to each stream.
  std::tuple<long, std::string, std::string> load(std::string_view url, shell::PageLoad event) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    page_load_hook(app, window, url, event);
    auto out = ::testing::internal::GetCapturedStdout();
    auto err = ::testing::internal::GetCapturedStderr();
    const auto calls = app.record("main").calls;
    // Counts over the whole record, so the number adds up across loads in one test: a zero late in
    // a loop also clears the earlier addresses.
    const long evaluated = std::count_if(
        calls.begin(), calls.end(), [](const auto& call) { return call.starts_with("evaluate"); });
    return {evaluated, out, err};
  }

  testing::FakeApp app{testing::beta_config()};
  // Declared after app, so it is destroyed first.
  shell::WindowPtr window;
};

TEST_F(PageLoadHook, a_finished_admin_page_gets_the_push_script) {
  const auto [evaluated, out, err] =
      load("https://other.quorbit.io/admin/", shell::PageLoad::finished);
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(out, "[Quorbit Desktop] did-finish-load, injecting chat notifications\n");
  EXPECT_EQ(err, "");
  EXPECT_NE(app.record("main").calls.back().find("_qrbChatInit"), std::string::npos);
}

TEST_F(PageLoadHook, other_pages_and_loads_that_only_started_get_nothing) {
  for (const auto* url : {"http://beta.quorbit.io/admin/", "https://example.org/",
                          "https://evilquorbit.io/", "about:blank", "not a url"}) {
    EXPECT_EQ(std::get<0>(load(url, shell::PageLoad::finished)), 0) << url;
  }
  const auto [evaluated, out, err] =
      load("https://beta.quorbit.io/admin/", shell::PageLoad::started);
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(out, "");
}

TEST_F(PageLoadHook, a_script_that_cannot_start_is_reported) {
  app.fail_requests("main");
  const auto [evaluated, out, err] =
      load("https://beta.quorbit.io/admin/", shell::PageLoad::finished);
  // The prefix is 45 characters long and stops inside the error text, leaving the rest of it free
  // to vary.
  EXPECT_EQ(err.substr(0, 45), "[Quorbit Desktop] chat injection failed: eval");
}

}  // namespace
}  // namespace quorbit::windows
