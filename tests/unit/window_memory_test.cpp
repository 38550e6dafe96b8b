/*
 * Checks the remembered zoom, size and place of windows: the round trip through JSON text, the
 * reading of damaged text, the steps of the zoom, and where a window is put on the monitors of the
 * moment. WindowMemory is used here as a map from window label to RememberedWindow. The inputs are
 * literals, so neither a file nor a display is needed.
 */
#include "shell/window_memory.hpp"

#include <gtest/gtest.h>

namespace quorbit::shell {
namespace {

TEST(WindowMemory, what_is_written_reads_back_the_same) {
  WindowMemory memory;
  memory["main"] = {
      .zoom = 1.25, .width = 1024, .height = 700, .x = 40, .y = -20, .maximized = false};
  // An entry without a place must read back without one, not as 0, 0.
  memory["main-3"] = {
      .zoom = 0.8, .width = 900, .height = 600, .x = {}, .y = {}, .maximized = true};
  EXPECT_EQ(parse_window_memory(serialize_window_memory(memory)), memory);
}

TEST(WindowMemory, a_damaged_file_costs_only_the_values_that_cannot_be_read) {
  EXPECT_TRUE(parse_window_memory("").empty());
  EXPECT_TRUE(parse_window_memory("{\"main\": {").empty());
  EXPECT_TRUE(parse_window_memory("[1, 2]").empty());
  const WindowMemory memory = parse_window_memory(
      R"({"main": {"zoom": 40, "width": -5, "height": "tall", "x": 10, "y": 20, "maximized": 1},
          "main-1": 7,
          "main-2": {"zoom": 1.5, "width": 800, "height": 99999999}})");
  // "main-1" is a number and not an object, so the whole entry is dropped.
  ASSERT_EQ(memory.size(), 2u);
  // A value that cannot be used falls back by itself: zoom 40 to 1.0, the width and height to
  // empty, and maximized, which is 1 and not a boolean, to false. The place beside them is kept.
  const RememberedWindow expected_main{
      .zoom = 1.0, .width = {}, .height = {}, .x = 10, .y = 20, .maximized = false};
  EXPECT_EQ(memory.at("main"), expected_main);
  EXPECT_EQ(memory.at("main-2").zoom, 1.5);
  EXPECT_EQ(memory.at("main-2").width, 800);
  EXPECT_EQ(memory.at("main-2").height, std::nullopt);
}

TEST(WindowMemory, zoom_goes_by_browser_steps_and_stops_at_both_ends) {
  const struct {
    double current;
    ZoomStep step;
    // From 1.05, between two steps, zoom goes to the neighbour on that side, 1.1 or 1.0. From
    // outside the range it lands on the nearer end: 0.1 gives 0.3 and 9.0 gives 3.0.
    double next;
  } cases[] = {
      {1.0, ZoomStep::in, 1.1},   {1.0, ZoomStep::out, 0.9}, {1.1, ZoomStep::out, 1.0},
      {3.0, ZoomStep::in, 3.0},   {0.3, ZoomStep::out, 0.3}, {1.05, ZoomStep::in, 1.1},
      {1.05, ZoomStep::out, 1.0}, {0.1, ZoomStep::in, 0.3},  {9.0, ZoomStep::out, 3.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(next_zoom(c.current, c.step), c.next)
        << c.current << (c.step == ZoomStep::in ? " in" : " out");
  }
}

TEST(WindowMemory, a_window_goes_back_to_its_place_only_if_its_title_bar_can_be_reached) {
  // The second monitor begins where the first ends and reaches x = 3200, so 4000 is on neither.
  const std::vector<Rectangle> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const auto place = [&](std::optional<int> x, std::optional<int> y, int width = 800) {
    return place_window(
        {.zoom = 1, .width = width, .height = 600, .x = x, .y = y, .maximized = false}, 1200, 800,
        screens);
  };
  EXPECT_EQ(place(100, 50), (Placement{800, 600, 100, 50}));
  EXPECT_EQ(place(2000, 100), (Placement{800, 600, 2000, 100})) << "on the second monitor";
  EXPECT_EQ(place(-700, 10), (Placement{800, 600, -700, 10})) << "100 pixels still show";
  // The right edge is at -750 + 800 = 50. The place is dropped, but the remembered size is still
  // used.
  EXPECT_EQ(place(-750, 10), (Placement{800, 600, {}, {}})) << "too little left to grab";
  EXPECT_EQ(place(4000, 100), (Placement{800, 600, {}, {}})) << "a monitor that is gone";
  EXPECT_EQ(place(100, 1070), (Placement{800, 600, {}, {}})) << "title bar below the screen";
  EXPECT_EQ(place(100, -5), (Placement{800, 600, {}, {}})) << "title bar above the screen";
  EXPECT_EQ(place({}, {}), (Placement{800, 600, {}, {}}));
  EXPECT_EQ(place(0, 0, 5000), (Placement{1920, 600, 0, 0})) << "cut to the widest monitor";
  EXPECT_EQ(place_window({}, 1200, 800, screens), (Placement{1200, 800, {}, {}}))
      << "nothing remembered: the configured size";
}

}  // namespace
}  // namespace quorbit::shell
