/*
 * Follows a notification from the page's request to the user's click: argument caps, the memory of
 * ids, the show command, the resolving of page addresses and the handling of clicks. A fake app
 * takes the shell's place and records its windows, the calls made on them and the notifications
 * shown. The command and the click handler work on state registered in that app, which the
 * fixtures set up before each test. Log lines are part of the expected behaviour, so the helpers
 * capture the output streams around each call.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bridge/notification_click.hpp"
#include "bridge/notification_state.hpp"
#include "bridge/page_url.hpp"
#include "bridge/show_notification.hpp"
#include "fake_shell.hpp"
#include "windows/window_opening.hpp"
#include "windows/window_state.hpp"

namespace quorbit::bridge {
namespace {

// The result of record tells whether the id was new, and a second call with the same bytes must
// leave the state as it was.
TEST(NotificationStateTest, the_same_id_is_recorded_once) {
  NotificationState state;
  EXPECT_TRUE(state.record("42"));
  EXPECT_FALSE(state.record("42"));
  EXPECT_TRUE(state.record("")) << "the empty string is a real id";
  EXPECT_FALSE(state.record(""));
  EXPECT_TRUE(state.record("A42")) << "ids compare as exact bytes";
  EXPECT_TRUE(state.record("42 "));
}

// Recording 1 to 201 drops 1. Recording 1 again then drops 2, which leaves 3 as the oldest. Asking
// to record 3 once more is refused as a repeat and pushes nothing out, so the size stays at 200.
TEST(NotificationStateTest, past_two_hundred_ids_the_oldest_is_forgotten_first) {
  NotificationState state;
  for (int id = 1; id <= 201; ++id) {
    ASSERT_TRUE(state.record(std::to_string(id)));
  }
  EXPECT_EQ(state.size(), 200u);
  EXPECT_FALSE(state.contains("1"));
  EXPECT_TRUE(state.record("1")) << "201 pushed 1 out, so 1 notifies again";
  EXPECT_FALSE(state.contains("2")) << "and in turn pushes out 2";
  EXPECT_TRUE(state.contains("3"));
  EXPECT_FALSE(state.record("3"));
  EXPECT_EQ(state.size(), 200u);
}

// The caps are inclusive and count bytes: a title of 1024 passes and one of 1025 is refused. The
// message must carry the actual size as well as the cap.
TEST(ShowNotificationArguments,
     each_text_has_a_cap_and_a_call_over_it_names_argument_size_and_cap) {
  const shell::CommandSpec command = show_notification_command();
  const struct {
    const char* argument;
    std::size_t cap;
  } caps[] = {{"title", 1024}, {"body", 64 * 1024}, {"id", 1024}, {"openUrl", 8 * 1024}};
  for (const auto& c : caps) {
    EXPECT_TRUE(shell::check_argument_sizes(command, {{c.argument, std::string(c.cap, 'x')}}))
        << c.argument;
    const auto over =
        shell::check_argument_sizes(command, {{c.argument, std::string(c.cap + 1, 'x')}});
    ASSERT_FALSE(over) << c.argument;
    EXPECT_EQ(over.error().message,
              fmt::format(
                  "argument `{}` of command `show_notification` is too long: {} bytes, at most {}",
                  c.argument, c.cap + 1, c.cap));
  }
  // A null has no length to measure, and a name without a cap passes even at 1 MiB, which is more
  // than the largest cap above.
  EXPECT_TRUE(shell::check_argument_sizes(
      command, {{"body", nullptr}, {"other", std::string(1 << 20, 'x')}}));
}

// Gives each test a fresh app with empty window and notification state, so ids used in one test
// are new again in the next.
class ShowNotification : public ::testing::Test {
 protected:
  // Both states have to be registered before a command or click runs, since they are looked up in
  // the app by type. Registering returns true here because the app does not hold that type yet.
  ShowNotification() {
    EXPECT_TRUE(app.managed_state().manage(std::make_shared<windows::WindowState>()));
    EXPECT_TRUE(app.managed_state().manage(std::make_shared<NotificationState>()));
  }

  // Runs the command and gives its answer and what it wrote to each stream.
  struct Outcome {
    // This starts as a successful null, the same value a good call answers with, so call() needs a
    // separate flag to tell an answer from silence.
    shell::Result<nlohmann::json> answer = nullptr;
    std::string out;
    std::string err;
  };
  // The callback writes to locals by reference, so the answer has to arrive before
  // show_notification returns. The check of the flag waits until both captures have ended, which
  // keeps its own output out of the compared text.
  Outcome call(const NotificationArguments& arguments) {
    Outcome outcome;
    bool answered = false;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    show_notification(app, arguments, [&](shell::Result<nlohmann::json> answer) {
      outcome.answer = std::move(answer);
      answered = true;
    });
    outcome.out = ::testing::internal::GetCapturedStdout();
    outcome.err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answered);
    return outcome;
  }

  testing::FakeApp app{testing::beta_config()};
};

// The relative openUrl is resolved to a full address before it goes into the notification, so the
// click handler gets an absolute one. "Anna Müller" counts as 11 although it takes 12 bytes in
// UTF-8.
TEST_F(ShowNotification, a_new_notification_is_logged_shown_and_answered_with_null) {
  const auto outcome = call({"New lead", "Anna Müller", "7", "/admin/leads/7"});
  EXPECT_EQ(outcome.out,
            "[Quorbit Desktop] show-notification requested, id=7, title=New lead, bodyLength=11\n"
            "[Quorbit Desktop] notification shown\n");
  EXPECT_EQ(outcome.err, "");
  ASSERT_TRUE(outcome.answer);
  EXPECT_TRUE(outcome.answer->is_null());
  ASSERT_EQ(app.notifications().shown.size(), 1u);
  const auto& shown = app.notifications().shown.front();
  EXPECT_EQ(shown.title, "New lead");
  EXPECT_EQ(shown.body, "Anna Müller");
  EXPECT_EQ(shown.extra.at("openUrl"), "https://beta.quorbit.io/admin/leads/7");
}

// An empty title and a missing one both reach the service as no title at all, while a missing body
// becomes an empty string. Without an openUrl no extra is attached.
TEST_F(ShowNotification, an_empty_or_missing_title_and_body_log_as_empty) {
  const auto empty = call({"", std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(
      empty.out,
      "[Quorbit Desktop] show-notification requested, id=(none), title=(empty), bodyLength=0\n"
      "[Quorbit Desktop] notification shown\n");
  call({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_EQ(app.notifications().shown.size(), 2u) << "without an id, every call notifies";
  for (const auto& shown : app.notifications().shown) {
    EXPECT_EQ(shown.title, std::nullopt) << "the service then titles it with the product name";
    EXPECT_EQ(shown.body, "");
    EXPECT_TRUE(shown.extra.empty());
  }
}

// "héllo" has 6 bytes but counts 5, and the emoji with the x has 5 bytes, or 3 UTF-16 units, but
// counts 2.
TEST_F(ShowNotification, body_length_counts_unicode_scalar_values) {
  EXPECT_NE(call({"t", "héllo", "", std::nullopt}).out.find("bodyLength=5\n"), std::string::npos);
  EXPECT_NE(call({"t", "😀x", std::nullopt, std::nullopt}).out.find("bodyLength=2\n"),
            std::string::npos);
}

// Line breaks in the id and title must be written as the visible characters \r and \n. Taking the
// output only up to its first newline makes an unescaped break shorten the text and fail the
// comparison.
TEST_F(ShowNotification, a_value_from_the_page_cannot_break_the_log_line) {
  const auto outcome = call({"a\nb", std::nullopt, "1\r\n[Quorbit Desktop] forged", std::nullopt});
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
            "[Quorbit Desktop] show-notification requested, id=1\\r\\n[Quorbit Desktop] forged, "
            "title=a\\nb, bodyLength=0\n");
}

// The ids live in state shared by the whole app and the command is not told which window calls, so
// a repeat from elsewhere counts too. The page still gets a plain null, and only the log tells a
// skipped call from a shown one.
TEST_F(ShowNotification, a_repeated_id_is_skipped_from_any_window) {
  call({"t", "b", "9", std::nullopt});
  const auto again = call({"t", "b", "9", std::nullopt});
  EXPECT_EQ(again.out,
            "[Quorbit Desktop] show-notification requested, id=9, title=t, bodyLength=1\n"
            "[Quorbit Desktop] notification skipped: id 9 already shown\n");
  ASSERT_TRUE(again.answer);
  EXPECT_TRUE(again.answer->is_null());
  EXPECT_EQ(app.notifications().shown.size(), 1u);
}

// The id is recorded even when focus holds the notification back. The second call, made without
// focus, is therefore skipped as a repeat, and nothing is shown in the end.
TEST_F(ShowNotification, nothing_shows_while_an_admin_window_has_focus_and_the_id_stays_used) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  app.set_focused("main", true);
  const auto focused = call({"t", "b", "5", std::nullopt});
  EXPECT_NE(focused.out.find("[Quorbit Desktop] notification skipped: a QRB window has focus\n"),
            std::string::npos);
  ASSERT_TRUE(focused.answer);
  EXPECT_TRUE(focused.answer->is_null());
  app.set_focused("main", false);
  call({"t", "b", "5", std::nullopt});
  EXPECT_TRUE(app.notifications().shown.empty());
}

// Two conditions meet here: the focused inspector is no admin window, and the one admin window
// cannot say whether it has focus. Neither may suppress the notification.
TEST_F(ShowNotification, a_focused_window_that_is_not_an_admin_window_does_not_block) {
  app.add_window("inspector");
  app.set_focused("inspector", true);
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  app.fail_requests("main");  // a failing focus question counts as not focused
  call({"t", "b", std::nullopt, std::nullopt});
  EXPECT_EQ(app.notifications().shown.size(), 1u);
}

// The service's own text appears twice, after a prefix in the error log and unchanged as the
// rejection the page receives.
TEST_F(ShowNotification, a_failed_show_is_logged_and_rejects_the_call_with_its_text) {
  app.notifications().fail_with("The name org.freedesktop.Notifications was not provided");
  const auto outcome = call({"t", "b", "3", std::nullopt});
  EXPECT_EQ(outcome.err,
            "[Quorbit Desktop] notification failed: The name org.freedesktop.Notifications was not "
            "provided\n");
  ASSERT_FALSE(outcome.answer);
  EXPECT_EQ(outcome.answer.error().message,
            "The name org.freedesktop.Notifications was not provided");
  app.notifications().fail_with("");
  // A failed show does not give the id back: the retry with id 3 is skipped as a repeat instead of
  // being shown.
  EXPECT_NE(call({"t", "b", "3", std::nullopt}).out.find("already shown"), std::string::npos);
}

TEST(PageUrl, only_https_pages_of_the_admin_domain_are_accepted) {
  const auto config = testing::beta_config();
  const auto main_url = main_window_url(config);
  ASSERT_TRUE(main_url);
  const struct {
    const char* text;
    const char* expected;  // nullptr: rejected
  } cases[] = {
      {"/admin/leads/7", "https://beta.quorbit.io/admin/leads/7"},
      {"leads/7?tab=notes", "https://beta.quorbit.io/admin/leads/7?tab=notes"},
      {"https://other.quorbit.io/x", "https://other.quorbit.io/x"},
      {"https://example.org/admin/", nullptr},
      {"http://beta.quorbit.io/admin/", nullptr},
      {"//example.org/x", nullptr},
      {"https://[::1", nullptr},
      {"javascript:alert(1)", nullptr},
      {"", "https://beta.quorbit.io/admin/"},
  };
  for (const auto& c : cases) {
    const auto page = resolve_page_url(*main_url, c.text, config.hosts);
    if (c.expected == nullptr) {
      EXPECT_FALSE(page) << c.text;
    } else {
      // Stops the test here, because the next line dereferences the page.
      ASSERT_TRUE(page) << c.text;
      EXPECT_EQ(page->href(), c.expected);
    }
  }
}

// A bundled file offers no remote address to resolve pages against, and an empty window list has
// no first window to ask. Both must give a failed result that callers can test.
TEST(PageUrl, a_configuration_without_a_remote_main_window_has_no_main_url) {
  auto config = testing::beta_config();
  config.windows.front().url = {shell::WindowUrl::Kind::bundled, "index.html"};
  EXPECT_FALSE(main_window_url(config));
  config.windows.clear();
  EXPECT_FALSE(main_window_url(config));
}

// Builds on the same prepared app, so a click sees the window state that create_window fills in.
class NotificationClicks : public ShowNotification {
 protected:
  // Leaves only the latest click's standard output in log, replacing what an earlier click wrote.
  // Passing no extra stands for a notification that carried none.
  void click(std::optional<shell::NotificationExtra> extra) {
    ::testing::internal::CaptureStdout();
    on_notification_clicked(app, shell::NotificationClick{std::move(extra)});
    log = ::testing::internal::GetCapturedStdout();
  }
  // Takes raw JSON instead of a string, so that tests can also put a number or a null where the
  // address belongs.
  static shell::NotificationExtra page(nlohmann::json value) { return {{"openUrl", value}}; }
  std::string log;
};

// The second window is the newer one, so marking main as focused is what makes it the most recent.
// The page must be loaded before the window is brought forward, and the exact list of calls fixes
// that order.
TEST_F(NotificationClicks, the_page_opens_in_the_most_recent_window_which_comes_forward) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  app.state<windows::WindowState>().mark_focused("main");
  click(page("https://beta.quorbit.io/admin/leads/7"));
  EXPECT_EQ(log, "[Quorbit Desktop] notification clicked\n");
  EXPECT_EQ(app.record("main").calls,
            (std::vector<std::string>{"navigate https://beta.quorbit.io/admin/leads/7",
                                      "unminimize", "show", "set_focus"}));
  EXPECT_TRUE(app.record("main-1").calls.empty());
}

// The new window is created with the page as its address, so no navigate call follows; only the
// focus is requested separately.
TEST_F(NotificationClicks, with_no_window_left_the_page_opens_in_a_new_focused_window) {
  click(page("https://beta.quorbit.io/admin/leads/7"));
  EXPECT_EQ(app.created_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(app.record("main").url, "https://beta.quorbit.io/admin/leads/7");
  EXPECT_EQ(app.record("main").calls, std::vector<std::string>{"set_focus"});
}

// An extra that is absent, empty, of the wrong type or on a refused address is treated alike: the
// click still brings the window back, without loading anything.
TEST_F(NotificationClicks, without_a_usable_page_the_recent_window_just_comes_back) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  for (const auto& extra : std::vector<std::optional<shell::NotificationExtra>>{
           std::nullopt, shell::NotificationExtra{}, page(7), page(nullptr),
           page("https://example.org/"), page("http://beta.quorbit.io/admin/")}) {
    click(extra);
    EXPECT_EQ(log, "[Quorbit Desktop] notification clicked\n");
  }
  const auto calls = app.record("main").calls;
  // Six clicks with three calls each, unminimize, show and set_focus, make 18. A single navigate
  // would raise the count.
  EXPECT_EQ(calls.size(), 18u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_focus"), 6);
  EXPECT_EQ(app.record("main").url, "https://beta.quorbit.io/admin/");
}

// With neither a page nor a window to return to, the new window falls back to the configured main
// address.
TEST_F(NotificationClicks, without_a_page_or_a_window_a_window_opens_at_the_start_page) {
  click(std::nullopt);
  EXPECT_EQ(app.created_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(app.record("main").url, "https://beta.quorbit.io/admin/");
}

// Every request to the window fails here, yet all four are still attempted: navigate, unminimize,
// show and set_focus. The click also resolves a relative page, as the full address in the error
// line shows.
TEST_F(NotificationClicks, a_failed_load_is_logged_and_the_window_still_comes_forward) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  app.fail_requests("main");
  ::testing::internal::CaptureStderr();
  click(page("/admin/leads/7"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Quorbit Desktop] could not open the notification's page: navigate "
            "https://beta.quorbit.io/admin/leads/7 failed\n");
  EXPECT_EQ(app.record("main").calls.size(), 4u);
}

}  // namespace
}  // namespace quorbit::bridge
