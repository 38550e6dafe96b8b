/*
 * Checks the remembered windows as a list ordered by use: touch moves a label to the front, and
 * the oldest labels fall off beyond a limit. The list is written as compact JSON in that order and
 * read back with a note of the first damage found, keeping whatever could still be read. The last
 * two tests cover the zoom steps and the placing of a window on the monitors of the moment.
 */
#include "shell/windows/window_memory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace quorbit::shell {
namespace {

TEST(WindowMemory, what_is_written_reads_back_the_same_most_recent_first) {
  WindowMemory memory;
  // touch returns the entry to be filled in. "main" is touched second and therefore comes first in
  // the list and in the text.
  memory.touch("main-3") = {
      .zoom = 0.8, .width = 900, .height = 600, .x = {}, .y = {}, .maximized = true};
  memory.touch("main") = {
      .zoom = 1.25, .width = 1024, .height = 700, .x = 40, .y = -20, .maximized = false};
  const std::string text = serialize_window_memory(memory);
  // The first blank or newline in the text is its very last character, so there is none between
  // the values.
  EXPECT_EQ(text.find_first_of(" \n"), text.size() - 1) << "written compactly: " << text;
  const ReadWindowMemory read = parse_window_memory(text);
  EXPECT_EQ(read.memory, memory);
  EXPECT_EQ(read.damage, std::nullopt);
  ASSERT_EQ(read.memory.entries().size(), 2u);
  EXPECT_EQ(read.memory.entries().front().first, "main");
}

TEST(WindowMemory, a_damaged_file_costs_only_the_values_that_cannot_be_read_and_says_so) {
  const ReadWindowMemory read = parse_window_memory(
      R"({"main": {"zoom": 40, "width": -5, "height": "tall", "x": 10, "y": 20, "maximized": 1},
          "main-1": 7,
          "main-2": {"zoom": 1.5, "width": 800, "height": 99999999}})");
  ASSERT_EQ(read.memory.entries().size(), 2u);
  const RememberedWindow expected_main{
      .zoom = 1.0, .width = {}, .height = {}, .x = 10, .y = 20, .maximized = false};
  EXPECT_EQ(*read.memory.find("main"), expected_main);
  EXPECT_EQ(read.memory.find("main-2")->zoom, 1.5);
  EXPECT_EQ(read.memory.find("main-2")->width, 800);
  EXPECT_EQ(read.memory.find("main-2")->height, std::nullopt);
  // Several values here are bad, in "main" as well as in the entries after it. Only the first in
  // the order of the text is reported.
  EXPECT_EQ(read.damage, "zoom of main is of the wrong type or out of range") << "the first one";
}

TEST(WindowMemory, every_kind_of_damage_is_named_and_what_came_before_it_is_kept) {
  // An unfinished object of 38 bytes with one sound entry. The cases add a second, bad entry to
  // it, so a count of 1 means that "main" outlived the damage that follows.
  const std::string good = R"({"main": {"zoom": 1.5, "width": 800}, )";
  const struct {
    const char* kind;
    std::string text;
    // Byte positions count from 1. The truncated text has 38 + 21 = 59 bytes, so the error is at
    // byte 60, just past its end; for NaN it is at the N, byte 58.
    const char* damage;
    // A bad value costs only itself and its entry still counts, which gives 2. An entry that is no
    // object, or that is cut off, is not kept, which gives 1.
    std::size_t kept;
  } cases[] = {
      {"empty", "", "it is not JSON (at byte 1)", 0},
      {"truncated", good + R"("main-1": {"width": 7)", "it is not JSON (at byte 60)", 1},
      {"garbage", "\x89PNG\r\n\x1a\n", "it is not JSON (at byte 1)", 0},
      {"an array", "[1, 2]", "it is not a JSON object", 0},
      {"a string", R"("main")", "it is not a JSON object", 0},
      {"an entry of the wrong type", good + R"("main-1": [1, {"x": 2}]})",
       "the entry main-1 is not an object", 1},
      {"a value of the wrong type", good + R"("main-1": {"maximized": "yes"}})",
       "maximized of main-1 is of the wrong type or out of range", 2},
      {"a nested value", good + R"("main-1": {"width": {"value": 800}, "height": 600}})",
       "width of main-1 is not a plain value", 2},
      {"NaN", good + R"("main-1": {"zoom": NaN}})", "it is not JSON (at byte 58)", 1},
      {"a number past any range", good + R"("main-1": {"x": 18446744073709551615}})",
       "x of main-1 is of the wrong type or out of range", 2},
      {"a million-deep nesting", good + R"("main-1": )" + std::string(1'000'000, '['),
       "the entry main-1 is not an object", 1},
      {"a million-deep nesting at the top",
       std::string(1'000'000, '[') + std::string(1'000'000, ']'), "it is not a JSON object", 0},
  };
  for (const auto& c : cases) {
    // The deeply nested texts must not use up the stack. In the first of them the brackets are
    // never closed, yet the damage named is the entry's wrong type, which shows at the first
    // bracket.
    const ReadWindowMemory read = parse_window_memory(c.text);
    EXPECT_EQ(read.damage, c.damage) << c.kind;
    EXPECT_EQ(read.memory.entries().size(), c.kept) << c.kind;
  }
}

TEST(WindowMemory, keeps_only_the_most_recent_labels) {
  WindowMemory memory;
  for (int i = 0; i < 600; ++i) {
    memory.touch("main-" + std::to_string(i)).width = 100 + i;
  }
  memory.touch("main-555");
  memory.touch("main");
  // The limit works out as 50: "main", "main-555", and then "main-599" down to "main-551" without
  // "main-555", which are 48. The touch of "main" pushed out "main-550".
  ASSERT_EQ(memory.entries().size(), WindowMemory::max_windows);
  EXPECT_EQ(memory.entries().front().first, "main");
  EXPECT_EQ(memory.entries()[1].first, "main-555");
  // The loop gave it 100 + 555 = 655; moving to the front must not reset the entry.
  EXPECT_EQ(memory.find("main-555")->width, 655) << "a touch keeps what was remembered";
  EXPECT_EQ(memory.entries()[2].first, "main-599");
  EXPECT_EQ(memory.entries().back().first, "main-551");
  EXPECT_EQ(memory.find("main-550"), nullptr) << "the oldest went";

  std::string file = "{";
  for (int i = 0; i < 600; ++i) {
    // Doubled braces are fmt's way to write a single one, so the first entry reads
    // "main-0":{"width":100}.
    file += (i == 0 ? "" : ",") + fmt::format(R"("main-{}":{{"width":{}}})", i, 100 + i);
  }
  const ReadWindowMemory read = parse_window_memory(file + "}");
  // More labels than the limit are not damage. As the newest come first in a file, the reader
  // keeps the first 50 and leaves out the others.
  EXPECT_EQ(read.damage, std::nullopt);
  ASSERT_EQ(read.memory.entries().size(), WindowMemory::max_windows);
  EXPECT_EQ(read.memory.entries().front().first, "main-0") << "the file lists the newest first";
  EXPECT_EQ(read.memory.entries().back().first, "main-49");
}

TEST(WindowMemory, zoom_goes_by_browser_steps_and_stops_at_both_ends) {
  const struct {
    double current;
    ZoomStep step;
    // Between two steps the next one on that side is taken: 1.05 goes to 1.1 or 1.0. Outside the
    // range the nearer end is taken: 0.1 goes to 0.3 and 9.0 to 3.0.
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
  // Side by side the monitors cover x from 0 to 3200. The second is less tall, 1024 against 1080.
  const std::vector<Rectangle> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const auto place = [&](std::optional<int> x, std::optional<int> y, int width = 800) {
    return place_window(
        {.zoom = 1, .width = width, .height = 600, .x = x, .y = y, .maximized = false}, 1200, 800,
        screens);
  };
  EXPECT_EQ(place(100, 50), (Placement{800, 600, 100, 50}));
  EXPECT_EQ(place(2000, 100), (Placement{800, 600, 2000, 100})) << "on the second monitor";
  EXPECT_EQ(place(-700, 10), (Placement{800, 600, -700, 10})) << "100 pixels still show";
  // Only 800 - 750 = 50 pixels would show. The place is given up but the size is kept; the same
  // goes for the other places out of reach.
  EXPECT_EQ(place(-750, 10), (Placement{800, 600, {}, {}})) << "too little left to grab";
  EXPECT_EQ(place(4000, 100), (Placement{800, 600, {}, {}})) << "a monitor that is gone";
  EXPECT_EQ(place(100, 1070), (Placement{800, 600, {}, {}})) << "title bar below the screen";
  EXPECT_EQ(place(100, -5), (Placement{800, 600, {}, {}})) << "title bar above the screen";
  EXPECT_EQ(place({}, {}), (Placement{800, 600, {}, {}}));
  // Only the width is cut, from 5000 to the 1920 of the first monitor; the height and the place
  // stay.
  EXPECT_EQ(place(0, 0, 5000), (Placement{1920, 600, 0, 0})) << "cut to the widest monitor";
  EXPECT_EQ(place_window({}, 1200, 800, screens), (Placement{1200, 800, {}, {}}))
      << "nothing remembered: the configured size";
}

}  // namespace
}  // namespace quorbit::shell
