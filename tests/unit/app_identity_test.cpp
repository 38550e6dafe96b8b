/*
 * Checks the JSON built for the page, the user agent, the compiled beta configuration and the
 * store that holds one object per type. The texts are compared with written-out literals, so a
 * changed key order, space or version number shows up as a failure. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "bridge/app_config_json.hpp"
#include "fake_shell.hpp"
#include "shell/managed_state.hpp"
#include "windows/user_agent.hpp"

namespace quorbit {
namespace {

TEST(AppConfigJson, the_page_config_is_compact_sorted_json_with_the_channel_from_the_identifier) {
  // The channel is beta only when the identifier ends in ".beta", in lower case and with the dot:
  // "beta" alone and "x.beta2" both count as production.
  const struct {
    const char* identifier;
    const char* app_env;
  } cases[] = {
      {"io.quorbit.desktop.beta", "beta"},
      {"x.beta", "beta"},
      {"beta", "production"},
      {".beta", "beta"},
      {"x.Beta", "production"},
      {"x.beta2", "production"},
      {"io.quorbit.desktop", "production"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        bridge::app_config_json(c.identifier, "https://beta.quorbit.io/admin/"),
        std::string(R"({"appEnv":")") + c.app_env +
            R"(","isNativeApp":true,"onlineUrl":"https://beta.quorbit.io/admin/","platform":"windows"})")
        << c.identifier;
  }
}

// The quote and the final backslash of the URL each gain a backslash, so the text stays inside its
// JSON string.
TEST(AppConfigJson, the_online_url_is_escaped_as_a_json_string) {
  EXPECT_EQ(
      bridge::app_config_json("x.beta", "https://a.quorbit.io/\"</script>\\"),
      R"({"appEnv":"beta","isNativeApp":true,"onlineUrl":"https://a.quorbit.io/\"</script>\\","platform":"windows"})");
}

TEST(UserAgent, is_the_safari_agent_then_the_shell_and_its_version) {
  // The base is 117 characters without a trailing space; the space before the shell's name is
  // added when the two are joined.
  EXPECT_EQ(windows::BASE_USER_AGENT.size(), 117u);
  EXPECT_EQ(windows::user_agent({2, 0, 3, "", ""}),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) Version/18.6 Safari/605.1.15 QuorbitDesktop/2.0.3");
  // The last two fields bring their own "-" and "+"; when empty, as above, they leave no separator
  // behind.
  EXPECT_TRUE(windows::user_agent({3, 1, 0, "rc.1", "build.7"})
                  .ends_with("Safari/605.1.15 QuorbitDesktop/3.1.0-rc.1+build.7"));
}

TEST(CompiledConfiguration, the_beta_build_carries_its_identity_and_one_template_window) {
  const auto config = testing::beta_config();
  EXPECT_EQ(config.product_name, "Quorbit Beta");
  EXPECT_EQ(config.identifier, "io.quorbit.desktop.beta");
  EXPECT_EQ(config.identifier.size(), 23u);
  EXPECT_EQ(shell::format_version(config.version), "2.0.3");
  // Stops the test here on a wrong count, since front() on an empty vector is undefined.
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.create_at_start);
  EXPECT_EQ(main.url.kind, shell::WindowUrl::Kind::remote);
  EXPECT_EQ(main.url.value, "https://beta.quorbit.io/admin/");
  EXPECT_EQ(main.title, "Quorbit Beta");
  EXPECT_EQ(std::tie(main.width, main.height, main.min_width, main.min_height),
            std::make_tuple(1400, 900, 800, 600));
  EXPECT_FALSE(main.center);
  EXPECT_FALSE(main.background_throttling);
  EXPECT_EQ(config.security.capabilities, std::vector<std::string>{"bridge-beta"});
  EXPECT_EQ(config.updater.endpoints,
            std::vector<std::string>{"https://updates.quorbit.io/desktop/beta/latest.json"});
  EXPECT_TRUE(config.updater.section_json.starts_with(
      R"({"endpoints":["https://updates.quorbit.io/desktop/beta/latest.json"],"pubkey":)"));
  EXPECT_EQ(config.package.placeholder_page.size(), 147u);
  EXPECT_FALSE(config.package.icon_png.empty());
}

TEST(ManagedState, a_type_is_managed_once_and_a_second_registration_is_refused) {
  shell::ManagedState state;
  EXPECT_EQ(state.find<int>(), nullptr);
  EXPECT_TRUE(state.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(state.manage(std::make_shared<int>(2)));
  // Must hold before the dereference below, which shows that the refused second value did not
  // replace the first.
  ASSERT_NE(state.find<int>(), nullptr);
  EXPECT_EQ(*state.find<int>(), 1);
}

}  // namespace
}  // namespace quorbit
