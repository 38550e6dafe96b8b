#include "windows/url_policy.hpp"

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "windows/window_handlers.hpp"
#include "windows/window_state.hpp"

namespace quorbit::windows {
namespace {

using N = NavigationVerdict;
using W = NewWindowVerdict;

const shell::HostSettings& hosts() {
  static const shell::HostSettings settings = testing::beta_config().hosts;
  return settings;
}

struct PolicyCase {
  const char* url;
  NavigationVerdict in_place;
  NewWindowVerdict new_window;
};

// What each kind of address ends up doing, in place and as a new window.
const PolicyCase policy_cases[] = {
    // The admin domain and its subdomains.
    {"https://beta.quorbit.io/admin/", N::load, W::open_admin_window},
    {"https://quorbit.io/", N::load, W::open_admin_window},
    {"https://other.quorbit.io/x?y#z", N::load, W::open_admin_window},
    {"https://a.b.quorbit.io:8443/", N::load, W::open_admin_window},
    {"HTTPS://BETA.QUORBIT.IO/admin/", N::load, W::open_admin_window},
    {"https://beta.quorbit.io./admin/", N::open_in_browser, W::open_in_browser},
    {"https://beta%2Equorbit.io/", N::load, W::open_admin_window},
    // Lookalikes of the admin domain.
    {"https://evilquorbit.io/", N::open_in_browser, W::open_in_browser},
    {"https://quorbit.io.evil.com/", N::open_in_browser, W::open_in_browser},
    {"https://quorbit.io@evil.com/", N::open_in_browser, W::open_in_browser},
    {"https://evil.com\\@beta.quorbit.io/", N::open_in_browser, W::open_in_browser},
    {"https://xn--quorbit-.io/", N::open_in_browser, W::open_in_browser},
    // The admin over plain http.
    {"http://beta.quorbit.io/admin/", N::open_in_browser, W::open_in_browser},
    {"http://quorbit.io/", N::open_in_browser, W::open_in_browser},
    // The sign-in provider, any path.
    {"https://accounts.google.com/o/oauth2/auth?x=1", N::load, W::popup},
    {"http://accounts.google.com/", N::open_in_browser, W::open_in_browser},
    // Embedded players.
    {"https://www.youtube.com/embed/abc123", N::load, W::popup},
    {"https://www.youtube-nocookie.com/embed/abc123?start=4", N::load, W::popup},
    {"https://www.youtube.com/embed/", N::load, W::popup},
    {"https://www.youtube.com/embed", N::open_in_browser, W::open_in_browser},
    {"https://www.youtube.com/watch?v=abc123", N::open_in_browser, W::open_in_browser},
    {"https://youtube.com/embed/abc123", N::open_in_browser, W::open_in_browser},
    {"https://player.vimeo.com/video/1", N::load, W::popup},
    {"https://player.vimeo.com/", N::load, W::popup},
    {"https://vimeo.com/1", N::open_in_browser, W::open_in_browser},
    // Other sites.
    {"https://example.org/", N::open_in_browser, W::open_in_browser},
    {"http://example.org/", N::open_in_browser, W::open_in_browser},
    {"https://127.0.0.1/", N::open_in_browser, W::open_in_browser},
    {"https://0x7f.1/", N::open_in_browser, W::open_in_browser},
    {"https://[::1]/", N::open_in_browser, W::open_in_browser},
    // Mail, phone and messages go to their handlers.
    {"mailto:someone@quorbit.io", N::open_in_browser, W::open_in_browser},
    {"tel:+3212345678", N::open_in_browser, W::open_in_browser},
    {"sms:+3212345678", N::open_in_browser, W::open_in_browser},
    // Blank and inline documents.
    {"about:blank", N::load, W::popup},
    {"about:blank#section", N::load, W::popup},
    {"about:blank?x", N::load, W::popup},
    {"about:srcdoc", N::load, W::popup},
    {"about:config", N::drop, W::drop},
    {"about:blank/", N::drop, W::drop},
    {"ABOUT:BLANK", N::drop, W::drop},
    {"ABOUT:blank", N::load, W::popup},
    // Blobs count by the document that made them.
    {"blob:https://beta.quorbit.io/5a7d-11", N::load, W::popup},
    {"blob:https://other.quorbit.io/5a7d-11", N::load, W::popup},
    {"blob:https://example.org/5a7d-11", N::drop, W::drop},
    {"blob:http://beta.quorbit.io/5a7d-11", N::drop, W::drop},
    {"blob:null/5a7d-11", N::drop, W::drop},
    {"blob:blob:https://beta.quorbit.io/x", N::drop, W::drop},
    // Everything else is dropped.
    {"javascript:alert(1)", N::drop, W::drop},
    {"data:text/html,<p>hi</p>", N::drop, W::drop},
    {"file:///etc/passwd", N::drop, W::drop},
    {"ftp://beta.quorbit.io/", N::drop, W::drop},
    {"wss://beta.quorbit.io/app", N::drop, W::drop},
    {"quorbit://open", N::drop, W::drop},
};

TEST(UrlPolicy, every_kind_of_address_gets_its_verdict) {
  for (const auto& c : policy_cases) {
    const auto url = url::parse(c.url);
    if (!url) {
      ADD_FAILURE() << "does not parse: " << c.url;
      continue;
    }
    EXPECT_EQ(navigation_policy(*url, hosts()), c.in_place) << c.url;
    EXPECT_EQ(new_window_policy(*url, hosts()), c.new_window) << c.url;
  }
}

TEST(UrlPolicy, the_admin_domain_matches_only_whole_labels) {
  EXPECT_TRUE(is_qrb_host("quorbit.io", hosts()));
  EXPECT_TRUE(is_qrb_host("beta.quorbit.io", hosts()));
  EXPECT_FALSE(is_qrb_host("evilquorbit.io", hosts()));
  EXPECT_FALSE(is_qrb_host(".quorbit.io", hosts())) << "an empty label before the dot";
  EXPECT_FALSE(is_qrb_host("quorbit.io.", hosts()));
  EXPECT_FALSE(is_qrb_host("QUORBIT.IO", hosts())) << "hosts arrive lower-cased from the parser";
  EXPECT_FALSE(is_qrb_host("", hosts()));
}

TEST(UrlPolicy, video_embeds_need_the_embed_path_except_on_the_player_host) {
  EXPECT_TRUE(is_video_embed("www.youtube.com", "/embed/x", hosts()));
  EXPECT_FALSE(is_video_embed("www.youtube.com", "/embe", hosts()));
  EXPECT_FALSE(is_video_embed("www.youtube.com", "/Embed/x", hosts()));
  EXPECT_TRUE(is_video_embed("player.vimeo.com", "", hosts()));
  EXPECT_FALSE(is_video_embed("example.org", "/embed/x", hosts()));
}

class AdminWindowHandlers : public ::testing::Test {
 protected:
  AdminWindowHandlers() {
    EXPECT_TRUE(app.managed_state().manage(std::make_shared<WindowState>()));
  }
  testing::FakeApp app{testing::beta_config()};
  shell::WindowHandlers handlers = admin_window_handlers(app);
};

TEST_F(AdminWindowHandlers, an_outside_link_is_cancelled_and_handed_to_the_default_handler) {
  EXPECT_EQ(handlers.navigation("https://example.org/page", true),
            shell::NavigationDecision::cancel);
  EXPECT_EQ(handlers.navigation("mailto:a@b.c", true), shell::NavigationDecision::cancel);
  EXPECT_EQ(handlers.navigation("data:text/plain,x", true), shell::NavigationDecision::cancel);
  EXPECT_EQ(handlers.navigation("https://beta.quorbit.io/admin/x", true),
            shell::NavigationDecision::allow);
  EXPECT_EQ(app.launched_urls(),
            (std::vector<std::string>{"https://example.org/page", "mailto:a@b.c"}));
}

TEST_F(AdminWindowHandlers, a_new_window_on_an_admin_url_becomes_the_next_admin_window) {
  EXPECT_EQ(handlers.new_window("https://beta.quorbit.io/admin/leads", true),
            shell::NewWindowDecision::deny);
  EXPECT_EQ(app.created_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(app.record("main").url, "https://beta.quorbit.io/admin/leads");
  EXPECT_EQ(handlers.new_window("https://accounts.google.com/signin", true),
            shell::NewWindowDecision::allow);
  EXPECT_EQ(handlers.new_window("https://example.org/", true), shell::NewWindowDecision::deny);
  EXPECT_EQ(handlers.new_window("about:config", true), shell::NewWindowDecision::deny);
  EXPECT_EQ(app.launched_urls(), std::vector<std::string>{"https://example.org/"});
}

TEST_F(AdminWindowHandlers, a_failed_launch_is_reported_with_the_url_and_the_reason) {
  app.fail_launches("no handler for tel");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(handlers.navigation("tel:+32123", true), shell::NavigationDecision::cancel);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Quorbit Desktop] could not open tel:+32123 in the browser: no handler for tel\n");
}

TEST_F(AdminWindowHandlers, an_address_that_does_not_parse_is_cancelled_quietly) {
  EXPECT_EQ(handlers.navigation("https://exa mple.org/", true), shell::NavigationDecision::cancel);
  EXPECT_EQ(handlers.new_window("http://[::1", true), shell::NewWindowDecision::deny);
  EXPECT_EQ(handlers.navigation("https://evil.com%2Fquorbit.io/", true),
            shell::NavigationDecision::cancel);
  EXPECT_TRUE(app.launched_urls().empty());
}

}  // namespace
}  // namespace quorbit::windows
