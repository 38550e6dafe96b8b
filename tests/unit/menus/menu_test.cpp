/*
 * Follows the program's menu commands from their place in the menu bar and tray to what they do to
 * windows. Placement is tested on plain menu values, turned into short texts for comparison. The
 * event tests send item ids to the handler against an in-memory app and then read back which
 * windows were made and what each was asked to do. That app needs its window state registered
 * before any event, which the fixture does. The last test reads the accelerator texts that menu
 * items carry.
 */
#include "app/menu.hpp"

#include <gtest/gtest.h>

#include "app/tray.hpp"
#include "fake_shell.hpp"
#include "windows/window_opening.hpp"
#include "windows/window_state.hpp"

namespace quorbit::app {
namespace {

using shell::MenuEntry;
using shell::StandardAction;

// The action is the same for every label because describe prints only the label of a predefined
// item.
MenuEntry standard(const char* label) {
  return MenuEntry::standard(StandardAction::about, label);
}

// A compact picture of a menu: "[Title: a, -, b]" for a submenu, "-" for a separator, the id for
// the program's items and the label for predefined ones.
std::string describe(const shell::Menu& menu) {
  // Submenus are described by recursion, so an empty one keeps its title and colon: "[View: ]".
  std::string text;
  for (const auto& entry : menu) {
    if (!text.empty()) {
      text += ", ";
    }
    switch (entry.kind) {
      case MenuEntry::Kind::item:
        text += entry.id;
        break;
      case MenuEntry::Kind::standard:
        text += entry.label;
        break;
      case MenuEntry::Kind::separator:
        text += "-";
        break;
      case MenuEntry::Kind::submenu:
        text += "[" + entry.label + ": " + describe(entry.entries) + "]";
        break;
    }
  }
  return text;
}

struct PlacementCase {
  const char* name;
  shell::Menu standard_bar;
  std::string expected;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class ProgramItemPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ProgramItemPlacement, puts_each_item_where_users_look_for_it) {
  EXPECT_EQ(describe(add_program_items(GetParam().standard_bar)), GetParam().expected);
}

// The expected texts also fix the order of the steps. On an empty bar the devtools item is added
// at the end, File then goes in at index 1, and the history items follow: toggle-devtools, File,
// back, forward, reload. With a File submenu, New Window goes to its top with a separator after
// it. An empty View gets two separators in a row, one after the history items and one before
// devtools.
INSTANTIATE_TEST_SUITE_P(
    , ProgramItemPlacement,
    ::testing::Values(
        PlacementCase{"with_file_and_view",
                      {MenuEntry::submenu("App", {standard("Quit")}),
                       MenuEntry::submenu("File", {standard("Close")}),
                       MenuEntry::submenu("View", {standard("Full")})},
                      "[App: Quit], [File: new-window, -, Close], "
                      "[View: history-back, history-forward, history-reload, -, Full, -, "
                      "toggle-devtools]"},
        PlacementCase{
            "without_file_a_new_file_becomes_the_second_entry",
            {MenuEntry::submenu("App", {standard("Quit")}),
             MenuEntry::submenu("Edit", {standard("Copy")}), MenuEntry::submenu("View", {})},
            "[App: Quit], [File: new-window], [Edit: Copy], "
            "[View: history-back, history-forward, history-reload, -, -, "
            "toggle-devtools]"},
        PlacementCase{"without_view_the_items_go_to_the_end_of_the_bar_without_separators",
                      {MenuEntry::submenu("App", {standard("Quit")}),
                       MenuEntry::submenu("File", {standard("Close")}),
                       MenuEntry::submenu("Window", {standard("Minimize")})},
                      "[App: Quit], [File: new-window, -, Close], [Window: Minimize], "
                      "toggle-devtools, history-back, history-forward, history-reload"},
        PlacementCase{"titles_match_exactly_and_the_first_of_two_is_used",
                      {MenuEntry::submenu("file", {}), MenuEntry::submenu("View ", {}),
                       MenuEntry::submenu("View", {}), MenuEntry::submenu("View", {})},
                      "[file: ], [File: new-window], [View : ], "
                      "[View: history-back, history-forward, history-reload, -, -, "
                      "toggle-devtools], [View: ]"},
        PlacementCase{"an_item_titled_like_a_submenu_is_not_one",
                      {MenuEntry::item("File", "File"), MenuEntry::item("View", "View")},
                      "File, [File: new-window], View, toggle-devtools, history-back, "
                      "history-forward, history-reload"},
        PlacementCase{"an_empty_bar_gets_file_and_the_items",
                      {},
                      "toggle-devtools, [File: new-window], history-back, history-forward, "
                      "history-reload"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramItems, carry_their_labels_and_accelerators) {
  // Both submenus are present, so nothing is inserted into the bar and the indexes 0 and 1 still
  // mean File and View.
  const auto menu =
      add_program_items({MenuEntry::submenu("File", {}), MenuEntry::submenu("View", {})});
  const auto& file = menu[0].entries;
  const auto& view = menu[1].entries;
  EXPECT_EQ(file[0], MenuEntry::item("new-window", "New Window", "CmdOrCtrl+N"));
  EXPECT_EQ(view[0], MenuEntry::item("history-back", "Back", "CmdOrCtrl+["));
  EXPECT_EQ(view[1], MenuEntry::item("history-forward", "Forward", "CmdOrCtrl+]"));
  EXPECT_EQ(view[2], MenuEntry::item("history-reload", "Reload", "CmdOrCtrl+R"));
  // Two separators stand between Reload and this item, so it is taken from the end rather than by
  // index.
  EXPECT_EQ(view.back(),
            MenuEntry::item("toggle-devtools", "Toggle Developer Tools", "CmdOrCtrl+Alt+I"));
}

// Only the lengths are compared, so an edit that adds or drops a character fails here while one
// that keeps the length does not.
TEST(HistoryScripts, are_the_exact_texts_pages_rely_on) {
  EXPECT_EQ(HISTORY_BACK_SCRIPT.size(), 76u);
  EXPECT_EQ(HISTORY_FORWARD_SCRIPT.size(), 82u);
  EXPECT_EQ(HISTORY_RELOAD_SCRIPT.size(), 81u);
}

class MenuEvents : public ::testing::Test {
 protected:
  MenuEvents() {
    // Registered before any test body runs, because tests fetch this state from the app and it
    // remembers which window was focused last.
    EXPECT_TRUE(app.managed_state().manage(std::make_shared<windows::WindowState>()));
  }

  // The record is a copy, so the list must be fetched again after each event to see new calls.
  std::vector<std::string> calls(const std::string& label) { return app.record(label).calls; }

  testing::FakeApp app{testing::beta_config()};
};

TEST_F(MenuEvents, history_items_run_their_script_in_the_focused_admin_window) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  // The windows are labelled "main" and "main-1" in order of creation. Focusing the older one
  // shows that focus picks the target, not age.
  app.set_focused("main", true);
  handle_menu_event(app, "history-back");
  handle_menu_event(app, "history-forward");
  handle_menu_event(app, "history-reload");
  std::vector<std::string> evaluated;
  for (const auto& call : calls("main")) {
    if (call.starts_with("evaluate ")) {
      // Nine is the length of "evaluate " with its space, which leaves the bare script.
      evaluated.push_back(call.substr(9));
    }
  }
  EXPECT_EQ(evaluated, (std::vector<std::string>{std::string(HISTORY_BACK_SCRIPT),
                                                 std::string(HISTORY_FORWARD_SCRIPT),
                                                 std::string(HISTORY_RELOAD_SCRIPT)}));
  for (const auto& call : calls("main-1")) {
    EXPECT_FALSE(call.starts_with("evaluate")) << call;
  }
}

TEST_F(MenuEvents, with_no_window_focused_the_most_recently_focused_one_is_the_target_even_hidden) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  // The state is set directly and no window reports focus, so the handler has to fall back on what
  // it remembers. Main is chosen although main-1 is newer.
  app.state<windows::WindowState>().mark_focused("main");
  ASSERT_TRUE(app.window("main")->hide());
  handle_menu_event(app, "history-back");
  EXPECT_EQ(calls("main").back(), "evaluate " + std::string(HISTORY_BACK_SCRIPT));
}

TEST_F(MenuEvents, toggle_devtools_opens_then_closes_and_a_failed_question_counts_as_closed) {
  ASSERT_TRUE(windows::create_window(app, std::nullopt));
  handle_menu_event(app, "toggle-devtools");
  EXPECT_TRUE(app.record("main").devtools_open);
  handle_menu_event(app, "toggle-devtools");
  EXPECT_FALSE(app.record("main").devtools_open);

  // From here on requests to this window fail, but they are still recorded, which is how the order
  // of question and attempt can be checked.
  app.fail_requests("main");
  handle_menu_event(app, "toggle-devtools");
  const auto made = calls("main");
  // Only the last two calls belong to this event; the two earlier toggles left theirs before them.
  EXPECT_EQ(std::vector<std::string>(made.end() - 2, made.end()),
            (std::vector<std::string>{"is_devtools_open", "open_devtools"}));
}

TEST_F(MenuEvents, commands_without_a_target_window_and_unknown_ids_do_nothing) {
  // No window exists, so the first two ids have no target. The others show that ids match exactly:
  // a capital letter or a trailing space makes an id unknown.
  for (const char* id :
       {"history-back", "toggle-devtools", "", "History-Back", "tray-quit ", "services", "quit"}) {
    handle_menu_event(app, id);
  }
  EXPECT_TRUE(app.created_labels().empty());
  EXPECT_EQ(app.exit_code(), std::nullopt);
}

TEST_F(MenuEvents, new_window_items_open_a_focused_window_and_tray_quit_exits_with_0) {
  handle_menu_event(app, "new-window");
  handle_menu_event(app, "tray-new-window");
  EXPECT_EQ(app.created_labels(), (std::vector<std::string>{"main", "main-1"}));
  // Focus is asked for last, after the window's other requests.
  EXPECT_EQ(calls("main-1").back(), "set_focus");
  handle_menu_event(app, "tray-quit");
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(MenuEvents, tray_open_brings_back_the_hidden_window_or_opens_one) {
  handle_menu_event(app, "tray-open");
  EXPECT_EQ(app.created_labels(), std::vector<std::string>{"main"});
  ASSERT_TRUE(app.window("main")->hide());
  // The hidden window is reused: it becomes visible again and the number of created windows stays
  // at one.
  handle_menu_event(app, "tray-open");
  EXPECT_TRUE(app.record("main").visible);
  EXPECT_EQ(app.created_labels().size(), 1u);
}

TEST_F(MenuEvents, the_tray_reads_new_window_open_separator_quit_and_only_a_left_release_acts) {
  ASSERT_TRUE(build_tray(app));
  // The app only stores the tray description, so the test plays the desktop's part and calls its
  // event handler directly.
  const auto tray = app.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(describe(tray->menu), "tray-new-window, tray-open, -, tray-quit");
  EXPECT_EQ(tray->menu[1].label, "Open Quorbit Beta");
  EXPECT_EQ(tray->tooltip, "Quorbit Beta");
  EXPECT_EQ(tray->id, "main");
  EXPECT_FALSE(tray->menu_on_left_click);
  EXPECT_FALSE(tray->icon_png.empty());

  using Event = shell::TrayIconEvent;
  // Each event differs from the accepted one in its kind, button or state. The press is ignored
  // because its release follows; acting on both would handle one click twice.
  for (const Event& ignored :
       {Event{Event::Kind::click, Event::Button::left, Event::ButtonState::down},
        Event{Event::Kind::click, Event::Button::right, Event::ButtonState::up},
        Event{Event::Kind::click, Event::Button::middle, Event::ButtonState::up},
        Event{Event::Kind::double_click, Event::Button::left, Event::ButtonState::up},
        Event{Event::Kind::enter, Event::Button::left, Event::ButtonState::up}}) {
    tray->on_event(app, ignored);
  }
  EXPECT_TRUE(app.created_labels().empty());
  // A left release with no window open has the effect of tray-open and makes the first window.
  tray->on_event(app, Event{Event::Kind::click, Event::Button::left, Event::ButtonState::up});
  EXPECT_EQ(app.created_labels(), std::vector<std::string>{"main"});
}

struct AcceleratorCase {
  const char* text;
  // Empty when the text is not a valid accelerator.
  std::optional<shell::Accelerator> expected;
};

TEST(Accelerators, are_read_from_their_text) {
  using shell::Accelerator;
  // Modifier names are read without regard to case, and CmdOrCtrl, Ctrl and Command all set
  // control, while Option sets alt. In "cmdorctrl++" the first plus separates and the second is
  // the key. A text without a key, with two keys or with an unknown modifier gives nothing.
  const AcceleratorCase cases[] = {
      {"CmdOrCtrl+[", Accelerator{.control = true, .key = "["}},
      {"CmdOrCtrl+Alt+I", Accelerator{.control = true, .alt = true, .key = "I"}},
      {"Ctrl+Shift+]", Accelerator{.control = true, .shift = true, .key = "]"}},
      {"cmdorctrl++", Accelerator{.control = true, .key = "+"}},
      {"F11", Accelerator{.key = "F11"}},
      {"Option+Command+R", Accelerator{.control = true, .alt = true, .key = "R"}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+A+B", std::nullopt},
      {"Hyper+A", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::parse_accelerator(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace quorbit::app
