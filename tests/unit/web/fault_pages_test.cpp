#include <gtest/gtest.h>

#include "shell/web/crash_policy.hpp"
#include "shell/web/fault_page.hpp"
#include "shell/web/load_failure.hpp"

namespace quorbit::shell {
namespace {

using namespace std::chrono_literals;

TEST(CrashPolicy,
     a_crash_reloads_a_second_within_a_minute_shows_the_page_and_the_page_never_loops) {
  const auto now = std::chrono::steady_clock::now();
  const struct {
    std::optional<std::chrono::steady_clock::time_point> previous;
    bool page_shown;
    CrashResponse response;
  } cases[] = {
      {std::nullopt, false, CrashResponse::reload}, {now - 61s, false, CrashResponse::reload},
      {now - 60s, false, CrashResponse::reload},    {now - 59s, false, CrashResponse::show_page},
      {now - 1s, false, CrashResponse::show_page},  {now - 1s, true, CrashResponse::leave},
      {now - 10min, true, CrashResponse::leave},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crash_response(c.previous, now, c.page_shown), c.response)
        << (c.previous ? (now - *c.previous) / 1s : -1) << " s, page shown " << c.page_shown;
  }
}

TEST(CrashPolicy, the_crash_line_names_how_many_windows_went_down_and_what_each_does) {
  using enum CrashResponse;
  const std::string page = "https://beta.quorbit.io/admin/";
  const struct {
    std::vector<CrashedWindow> windows;
    std::string line;
  } cases[] = {
      {{{"main", reload, page}},
       "the web process of window main crashed; reloading https://beta.quorbit.io/admin/"},
      {{{"main-3", reload, "https://beta.quorbit.io/a\nb"}},
       "the web process of window main-3 crashed; reloading https://beta.quorbit.io/a\\nb"},
      {{{"main", show_page, page}},
       "the web process of window main crashed again within a minute; not reloading"},
      {{{"main", leave, page}},
       "the web process of window main crashed while showing the crash page"},
      {{{"main", reload, page}, {"main-1", reload, page}, {"main-4", reload, ""}},
       "the web process of 3 windows crashed (main, main-1, main-4); reloading main, main-1, "
       "main-4"},
      {{{"main", show_page, page},
        {"main-2", reload, page},
        {"main-1", show_page, page},
        {"main-3", leave, page}},
       "the web process of 4 windows crashed (main, main-2, main-1, main-3); reloading main-2; "
       "not reloading main, main-1: it ended there again within a minute; leaving main-3: it was "
       "showing the crash page"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crash_line("crashed", c.windows), c.line);
  }
}

TEST(FaultPage, every_text_is_escaped_and_a_value_holding_a_placeholder_stays_as_written) {
  const std::string html = fault_page_html({.title = "Can't reach <b>",
                                            .message = "{{TARGET}} & more",
                                            .button = "Try again",
                                            .target = "https://beta.quorbit.io/a?x=1&y=\"2\"",
                                            .note = ""});
  EXPECT_NE(html.find("<title>Can&#39;t reach &lt;b&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<p>{{TARGET}} &amp; more</p>"), std::string::npos);
  EXPECT_NE(html.find(R"(data-target="https://beta.quorbit.io/a?x=1&amp;y=&quot;2&quot;")"),
            std::string::npos);
  EXPECT_EQ(html.find("{{TITLE}}"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Self-contained: nothing is fetched from anywhere.
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
}

TEST(FaultPage, the_desktops_high_contrast_theme_gives_the_page_its_plain_look) {
  const FaultPage page{
      .title = "t", .message = "m", .button = "Reload", .target = "https://a/", .note = ""};
  EXPECT_NE(fault_page_html(page).find(R"(<html lang="en" class="">)"), std::string::npos);
  EXPECT_NE(fault_page_html(page, {.high_contrast = true})
                .find(R"(<html lang="en" class="high-contrast">)"),
            std::string::npos);
}

TEST(LoadFailure, retries_back_off_to_half_a_minute_and_a_refused_certificate_is_never_retried) {
  const std::pair<unsigned, std::chrono::seconds> delays[] = {
      {0, 2s}, {1, 4s}, {2, 8s}, {3, 16s}, {4, 30s}, {5, 30s}, {1000, 30s}};
  for (const auto& [attempt, delay] : delays) {
    EXPECT_EQ(retry_delay(attempt), delay) << attempt;
  }
  EXPECT_TRUE(retries_automatically(LoadFailureKind::offline));
  EXPECT_TRUE(retries_automatically(LoadFailureKind::unreachable));
  EXPECT_FALSE(retries_automatically(LoadFailureKind::certificate));
}

TEST(LoadFailure, the_page_names_what_failed_with_the_host_and_when_it_tries_again) {
  const std::string url = "https://beta.quorbit.io/admin/";
  const struct {
    LoadFailureKind kind;
    std::optional<std::chrono::seconds> next;
    const char* title;
    const char* in_message;
    const char* note;
  } cases[] = {
      {LoadFailureKind::offline, 4s, "You are offline", "beta.quorbit.io cannot be reached",
       "Trying again when the network is back, or in 4 s."},
      {LoadFailureKind::unreachable, 8s, "beta.quorbit.io is not answering", "did not answer",
       "Trying again in 8 s."},
      {LoadFailureKind::certificate, std::nullopt, "Certificate refused",
       "certificate of beta.quorbit.io is not trusted", ""},
  };
  for (const auto& c : cases) {
    const FaultPage page = load_failure_page(c.kind, url, c.next);
    EXPECT_EQ(page.title, c.title);
    EXPECT_NE(page.message.find(c.in_message), std::string::npos) << page.message;
    EXPECT_EQ(page.note, c.note);
    EXPECT_EQ(page.button, "Try again");
    EXPECT_EQ(page.target, url);
  }
}

}  // namespace
}  // namespace quorbit::shell
