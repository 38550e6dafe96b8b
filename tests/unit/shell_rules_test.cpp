/*
 * Checks the shell's decisions as calls from plain values to a verdict: label globs, command
 * access, argument types, notification fields, popup navigation, hand-over limits and printable
 * text. Most tests walk a table of cases and print the failing input beside the result. The access
 * and notification tests read the compiled configuration, so their expected hosts, names and ids
 * are those of the beta build. Only the hand-over test carries state from one step to the next;
 * there the order of the rows matters.
 */
#include <gtest/gtest.h>

#include "app/compiled_config.hpp"
#include "common/diagnostics.hpp"
#include "shell/commands.hpp"
#include "shell/desktop/hand_over_limit.hpp"
#include "shell/notifications.hpp"
#include "shell/pages/access_control.hpp"
#include "shell/windows/popup_policy.hpp"

namespace quorbit::shell {
namespace {

// The pattern has to cover the label from end to end, so "main-*" refuses "xmain-1". A star may
// stand for nothing ("main-" matches), while a star in the text is an ordinary character, as in
// "*a" against "*ba". The row of thirty letters a has no b to find; a matcher that retried each
// split between its stars would do far more work before giving up.
TEST(Glob, star_and_question_mark_match_over_the_whole_label) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"main", "main", true},
      {"main", "main-1", false},
      {"main-*", "main-1", true},
      {"main-*", "main-", true},
      {"main-*", "main-x", true},
      {"main-*", "main", false},
      {"main-*", "xmain-1", false},
      {"*", "", true},
      {"m?in", "main", true},
      {"*-*-*", "a-b-c", true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*a", "*ba", true},
      {"main-*", "main-*x", true},
      {"main-?", "main-*", true},
      {"main-*", "main*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

// A call passes only if command, window label and page address all fit; the refused rows mostly
// break one of the three. Port 443 is the default for https and so names the same origin, whereas
// 8443 is a different one. Path, query and fragment play no part, labels are case-sensitive, and
// an address that does not parse is refused.
TEST(AccessRules, admin_pages_on_the_admin_host_may_only_show_notifications_and_ask_permission) {
  const AccessRules& rules = app::compiled_access_rules();
  const struct {
    const char* command;
    const char* label;
    const char* url;
    bool allowed;
  } cases[] = {
      {"show_notification", "main", "https://beta.quorbit.io/admin/", true},
      {"show_notification", "main-12", "https://beta.quorbit.io/anything?x#y", true},
      {"notifications.permission_query", "main-3", "https://beta.quorbit.io/", true},
      {"show_notification", "main-x", "https://beta.quorbit.io/", true},
      {"show_notification", "main", "https://other.quorbit.io/admin/", false},
      {"show_notification", "main", "https://quorbit.io/admin/", false},
      {"show_notification", "main", "http://beta.quorbit.io/admin/", false},
      {"show_notification", "main", "https://beta.quorbit.io:8443/admin/", false},
      {"show_notification", "main", "https://beta.quorbit.io:443/admin/", true},
      {"show_notification", "main", "https://example.org/", false},
      {"show_notification", "main", "https://beta.quorbit.io.example.org/", false},
      {"show_notification", "popup", "https://beta.quorbit.io/admin/", false},
      {"show_notification", "Main", "https://beta.quorbit.io/admin/", false},
      {"show_notification", "main", "not a url", false},
      {"notifications.show", "main", "https://beta.quorbit.io/admin/", false},
      {"notifications.request_permission", "main", "https://beta.quorbit.io/admin/", false},
      {"dialog.message", "main", "https://beta.quorbit.io/admin/", false},
      {"process.exit", "main", "https://beta.quorbit.io/admin/", false},
      {"window.close", "main", "https://beta.quorbit.io/admin/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_command_allowed(rules, c.command, c.label, c.url), c.allowed)
        << c.command << " from " << c.label << " at " << c.url;
  }
}

// Shared by the two argument tests. Both arguments are optional strings, so leaving one out and
// passing null are equally valid.
const CommandSpec notification_command{
    "show_notification",
    {{"title", ArgumentType::optional_string}, {"openUrl", ArgumentType::optional_string}},
    nullptr};

TEST(CommandArguments, strings_nulls_absent_and_undeclared_members_pass) {
  EXPECT_TRUE(check_arguments(notification_command, nlohmann::json::object()));
  // "extra" is not declared, so its number is let through; types are checked for declared names
  // only.
  EXPECT_TRUE(
      check_arguments(notification_command, {{"title", "x"}, {"openUrl", nullptr}, {"extra", 5}}));
}

TEST(CommandArguments, a_member_of_the_wrong_type_names_the_argument_and_the_command) {
  const auto number = check_arguments(notification_command, {{"title", 42}});
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message,
            "invalid argument `title` for command `show_notification`: expected a string or null, "
            "got number");
  // The inner braces build a JSON object, {"href": "x"}, so a structured value is refused just as
  // the number was.
  const auto object = check_arguments(notification_command, {{"openUrl", {{"href", "x"}}}});
  ASSERT_FALSE(object);
  EXPECT_NE(object.error().message.find("`openUrl`"), std::string::npos);
  // The arguments must be an object as a whole; even an empty array is refused.
  EXPECT_FALSE(check_arguments(notification_command, nlohmann::json::array()));
}

TEST(NotifyArguments, a_notification_names_the_app_and_its_desktop_entry_and_clicks_by_default) {
  const AppConfig& config = app::compiled_app_config();
  // Without a title the summary falls back to the app name. The last argument decides about the
  // body: false leaves its markup characters alone, true escapes them, as the second call below
  // shows.
  const NotifyCall call =
      notify_call({std::nullopt, "Body & <b>more</b>", {{"openUrl", "x"}}}, config, false);
  // Fields not set here keep their defaults, and the whole struct is compared, so openUrl turning
  // up in the hints or elsewhere would fail the test.
  NotifyCall expected;
  expected.app_name = "Quorbit Beta";
  expected.summary = "Quorbit Beta";
  expected.body = "Body & <b>more</b>";
  expected.actions = {"default", "Open"};
  expected.hints = {{"desktop-entry", "io.quorbit.desktop.beta"}};
  EXPECT_EQ(call, expected);
  EXPECT_EQ(notify_call({"Title", "Body & <b>more</b>", {}}, config, true).body,
            "Body &amp; &lt;b&gt;more&lt;/b&gt;");
  EXPECT_EQ(notify_call({"Title", "", {}}, config, true).summary, "Title");
}

// When the shell opens the program on a click, the call carries no default action, and the number
// passed last is appended to the app name: 1 gives "Quorbit Beta 1". Two notifications thus come
// from differently named sources, while the desktop-entry hint stays the same.
TEST(NotifyArguments, for_the_shell_that_opens_the_program_no_default_action_and_a_source_each) {
  const AppConfig& config = app::compiled_app_config();
  const NotificationRequest request{"Lead 7", "Jane", {{"openUrl", "x"}}};
  const NotifyCall first =
      notify_call(request, config, true, FreedesktopClicks::shell_opens_the_program, 1);
  const NotifyCall second =
      notify_call(request, config, true, FreedesktopClicks::shell_opens_the_program, 2);
  EXPECT_TRUE(first.actions.empty());
  EXPECT_EQ(first.hints,
            (std::map<std::string, std::string>{{"desktop-entry", "io.quorbit.desktop.beta"}}));
  EXPECT_EQ(first.app_name, "Quorbit Beta 1");
  EXPECT_NE(first.app_name, second.app_name);
  EXPECT_EQ(notify_call(request, config, true, FreedesktopClicks::default_action, 2).actions,
            (std::vector<std::string>{"default", "Open"}));
}

// The number before the first dot decides: "45.rc" counts as 45 and is below 46, "47.alpha" is
// not. A version that is empty, not a number, negative or too large for a 64-bit integer falls
// back to the default action, as does a server name in different case.
TEST(FreedesktopClicks,
     gnome_shell_before_46_opens_the_program_itself_and_the_rest_click_by_default) {
  const struct {
    const char* name;
    const char* version;
    bool entry_installed;
    FreedesktopClicks clicks;
  } cases[] = {
      {"gnome-shell", "43.9", true, FreedesktopClicks::shell_opens_the_program},
      {"gnome-shell", "45.rc", true, FreedesktopClicks::shell_opens_the_program},
      {"gnome-shell", "3.38.6", true, FreedesktopClicks::shell_opens_the_program},
      // A copy the desktop has no entry for (run from its build folder): the shell would have no
      // program to open once the windows are hidden, and the click would be lost.
      {"gnome-shell", "43.9", false, FreedesktopClicks::default_action},
      {"gnome-shell", "46.0", true, FreedesktopClicks::default_action},
      {"gnome-shell", "47.alpha", true, FreedesktopClicks::default_action},
      {"gnome-shell", "", true, FreedesktopClicks::default_action},
      {"gnome-shell", "unknown", true, FreedesktopClicks::default_action},
      {"gnome-shell", "-1", true, FreedesktopClicks::default_action},
      {"gnome-shell", "99999999999999999999", true, FreedesktopClicks::default_action},
      {"dunst", "1.9.0", true, FreedesktopClicks::default_action},
      {"Plasma", "5.27.5", true, FreedesktopClicks::default_action},
      {"GNOME-Shell", "43.9", true, FreedesktopClicks::default_action},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(freedesktop_clicks(c.name, c.version, c.entry_installed), c.clicks)
        << c.name << " " << c.version << " " << c.entry_installed;
  }
}

// Unlike notify_call with its last argument true, app_notification leaves the markup in the body
// unescaped. The missing title is again replaced by the app name.
TEST(AppNotificationFields, the_body_stays_as_written_and_a_click_activates_the_application) {
  const AppConfig& config = app::compiled_app_config();
  const AppNotification untitled =
      app_notification({std::nullopt, "Body & <b>more</b>", {}}, config);
  EXPECT_EQ(untitled, (AppNotification{"Quorbit Beta", "Body & <b>more</b>",
                                       "io.quorbit.desktop.beta", "app.notification-clicked"}));
  EXPECT_EQ(app_notification({"Lead 7 replied", "", {{"openUrl", "/x"}}}, config).title,
            "Lead 7 replied");
}

TEST(HandOverLimit, three_a_minute_without_a_user_action_and_every_one_with_it) {
  using namespace std::chrono_literals;
  // One limiter serves all the steps, so each verdict depends on the rows before it. The times are
  // passed in, and the test never waits.
  HandOverLimit limit;
  const auto start = std::chrono::steady_clock::now();
  const struct {
    std::chrono::seconds at;
    bool gesture;
    bool admitted;
  } steps[] = {
      {0s, false, true},  {1s, false, true},   {2s, false, true},   {3s, false, false},
      {4s, true, true},   {59s, false, false}, {60s, false, true},  {60s, false, false},
      {62s, false, true}, {62s, false, true},  {62s, false, false}, {62s, true, true},
  };
  // Steps 0, 1 and 2 fill the three places, so 3 is refused. At 60 the entry from 0 has just
  // expired and one place is free; at 62 those from 1 and 2 are gone as well, which frees two.
  // Neither the refusal at 3 nor the gesture at 4 takes a place: had the gesture counted, 1, 2 and
  // 4 would still block the step at 60.
  for (const auto& step : steps) {
    EXPECT_EQ(limit.admit(step.gesture, start + step.at), step.admitted)
        << step.at.count() << " s, gesture " << step.gesture;
  }
}

// Plain http is handed over even for the admin host, so only https and two about: pages load
// inside the popup. Other about: addresses, such as about:config, are dropped.
TEST(PopupPolicy, https_anywhere_loads_browser_schemes_go_to_the_browser_and_the_rest_is_dropped) {
  const struct {
    const char* url;
    PopupNavigation verdict;
  } cases[] = {
      {"https://accounts.google.com/signin", PopupNavigation::load},
      {"https://sso.example-company.com/saml", PopupNavigation::load},
      {"about:blank", PopupNavigation::load},
      {"about:srcdoc", PopupNavigation::load},
      {"http://example.org/", PopupNavigation::hand_over},
      {"http://beta.quorbit.io/admin/", PopupNavigation::hand_over},
      {"mailto:a@b.c", PopupNavigation::hand_over},
      {"tel:+32123", PopupNavigation::hand_over},
      {"about:config", PopupNavigation::drop},
      {"data:text/html,<form>", PopupNavigation::drop},
      {"javascript:alert(1)", PopupNavigation::drop},
      {"file:///etc/passwd", PopupNavigation::drop},
      {"blob:https://example.org/1", PopupNavigation::drop},
  };
  for (const auto& c : cases) {
    // The policy takes a parsed address, so a row that fails to parse must stop the test before
    // the dereference below.
    const auto url = url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(popup_navigation_policy(*url), c.verdict) << c.url;
  }
}

// The host comes first and the page's own title after it, so a page cannot put its text in the
// host's place. An empty title also drops the dash. about:blank has no host: the address itself is
// shown, without the "not secure" note.
TEST(PopupPolicy, the_title_names_the_host_and_the_padlock_state) {
  EXPECT_EQ(popup_title("https://accounts.google.com/signin?x=1", "Sign in", true),
            "🔒 accounts.google.com — Sign in");
  EXPECT_EQ(popup_title("https://accounts.google.com/", "", true), "🔒 accounts.google.com");
  EXPECT_EQ(popup_title("https://expired.example.org/", "Log in", false),
            "expired.example.org (not secure) — Log in");
  EXPECT_EQ(popup_title("about:blank", "", false), "about:blank");
}

TEST(Diagnostics, printable_escapes_every_control_and_every_byte_that_is_not_utf8) {
  const struct {
    std::string value;
    const char* shown;
  } cases[] = {
      {"plain é text, 😀 and ∑", "plain é text, 😀 and ∑"},
      {"a\nb\r\nc", "a\\nb\\r\\nc"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0cut", 7), "nul\\x00cut"},
      {"\x1b[31mred\x07\x7f", "\\x1b[31mred\\x07\\x7f"},
      {"csi \xc2\x9b, nel \xc2\x85, nbsp \xc2\xa0", "csi \\u{9b}, nel \\u{85}, nbsp \xc2\xa0"},
      {"lone \x9b, cut \xe2\x88, overlong \xc0\xaf",
       "lone \\x9b, cut \\xe2\\x88, overlong \\xc0\\xaf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.value), c.shown);
  }
}

}  // namespace
}  // namespace quorbit::shell
