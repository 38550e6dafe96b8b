/*
 * Covers the two halves of handling a page that fails: choosing what to do after a crash, and
 * building the HTML shown in its place. The choice depends on the time since the previous crash
 * and on whether the fault page is already showing. The HTML is filled from caller-supplied texts,
 * so its test looks for their escaped forms.
 */
#include <gtest/gtest.h>

#include "shell/crash_policy.hpp"
#include "shell/fault_page.hpp"

namespace quorbit::shell {
namespace {

using namespace std::chrono_literals;

TEST(CrashPolicy,
     a_crash_reloads_a_second_within_a_minute_shows_the_page_and_the_page_never_loops) {
  // The time is read once, so that the case of exactly 60 seconds is exact: it still reloads,
  // while 59 shows the page.
  const auto now = std::chrono::steady_clock::now();
  const struct {
    std::optional<std::chrono::steady_clock::time_point> previous;
    // This outweighs the time: with the page already shown, even a crash 10 minutes after the last
    // gets leave.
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

TEST(FaultPage, every_text_is_escaped_and_a_value_holding_a_placeholder_stays_as_written) {
  const std::string html = fault_page_html({.title = "Can't reach <b>",
                                            .message = "{{TARGET}} & more",
                                            .button = "Try again",
                                            .target = "https://beta.quorbit.io/a?x=1&y=\"2\"",
                                            .note = ""});
  EXPECT_NE(html.find("<title>Can&#39;t reach &lt;b&gt;</title>"), std::string::npos);
  // A value is not searched for placeholders once it is put in; otherwise the target's address
  // would appear inside this message.
  EXPECT_NE(html.find("<p>{{TARGET}} &amp; more</p>"), std::string::npos);
  EXPECT_NE(html.find(R"(href="https://beta.quorbit.io/a?x=1&amp;y=&quot;2&quot;")"),
            std::string::npos);
  EXPECT_EQ(html.find("{{TITLE}}"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Self-contained: nothing is fetched from anywhere.
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
}

}  // namespace
}  // namespace quorbit::shell
