/*
 * Turns remembered windows into JSON text and back, steps the zoom, and fits a remembered window
 * to the monitors present now. Parsing drops bad values one field at a time, and place_window
 * fills missing sizes from its defaults and leaves a missing position unset.
 */
#include "shell/window_memory.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace quorbit::shell {
namespace {

// Has to stay in ascending order: next_zoom does binary searches on it, and parsing takes its
// first and last entries as the permitted range.
constexpr std::array zoom_levels{0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Also keeps sums small: a remembered position plus a remembered size is at most 200000.
constexpr int max_coordinate = 100000;
// How much of the top edge must lie on a monitor for the user to reach the title bar.
constexpr int grab_width = 100;
constexpr int grab_height = 30;

// The range is checked before narrowing, so 5000000000 is dropped instead of becoming some other
// int. A number written as 800.0 is not an integer to the JSON library and is dropped as well.
std::optional<int> read_int(const nlohmann::json& object, const char* key, int low, int high) {
  const auto entry = object.find(key);
  if (entry == object.end() || !entry->is_number_integer()) {
    return std::nullopt;
  }
  const auto value = entry->get<long long>();
  if (value < low || value > high) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// The length two spans share, 0 when they are apart: 1900 + 800 against 0 + 1920 gives 1920 - 1900
// = 20.
int overlap(int start_a, int length_a, int start_b, int length_b) {
  return std::max(0, std::min(start_a + length_a, start_b + length_b) - std::max(start_a, start_b));
}

}  // namespace

WindowMemory parse_window_memory(std::string_view text) {
  WindowMemory memory;
  // With exceptions turned off, malformed text gives a discarded value, which is not an object, so
  // the result is an empty memory.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) {
    return memory;
  }
  for (const auto& [label, entry] : document.items()) {
    if (!entry.is_object()) {
      continue;
    }
    RememberedWindow window;
    if (const auto zoom = entry.find("zoom"); zoom != entry.end() && zoom->is_number()) {
      const double value = zoom->get<double>();
      if (value >= zoom_levels.front() && value <= zoom_levels.back()) {
        window.zoom = value;
      }
    }
    window.width = read_int(entry, "width", 1, max_coordinate);
    window.height = read_int(entry, "height", 1, max_coordinate);
    window.x = read_int(entry, "x", -max_coordinate, max_coordinate);
    window.y = read_int(entry, "y", -max_coordinate, max_coordinate);
    if (const auto maximized = entry.find("maximized");
        maximized != entry.end() && maximized->is_boolean()) {
      window.maximized = maximized->get<bool>();
    }
    memory.emplace(label, window);
  }
  return memory;
}

std::string serialize_window_memory(const WindowMemory& memory) {
  // Made an object at once so that an empty memory is written as {} and not as null.
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [label, window] : memory) {
    nlohmann::json entry = {{"zoom", window.zoom}, {"maximized", window.maximized}};
    const std::pair<const char*, const std::optional<int>&> values[] = {
        {"width", window.width}, {"height", window.height}, {"x", window.x}, {"y", window.y}};
    for (const auto& [key, value] : values) {
      if (value) {
        entry[key] = *value;
      }
    }
    document[label] = std::move(entry);
  }
  return document.dump(2) + "\n";
}

double next_zoom(double current, ZoomStep step) {
  if (step == ZoomStep::in) {
    const auto next = std::upper_bound(zoom_levels.begin(), zoom_levels.end(), current + 1e-6);
    return next == zoom_levels.end() ? zoom_levels.back() : *next;
  }
  const auto next = std::lower_bound(zoom_levels.begin(), zoom_levels.end(), current - 1e-6);
  return next == zoom_levels.begin() ? zoom_levels.front() : *std::prev(next);
}

Placement place_window(const RememberedWindow& window, int default_width, int default_height,
                       const std::vector<Rectangle>& work_areas) {
  Placement placement{window.width.value_or(default_width), window.height.value_or(default_height),
                      std::nullopt, std::nullopt};
  int widest = 0;
  int tallest = 0;
  for (const auto& area : work_areas) {
    widest = std::max(widest, area.width);
    tallest = std::max(tallest, area.height);
  }
  // With no work area known the size is kept, not cut to 0.
  if (widest > 0 && tallest > 0) {
    placement.width = std::min(placement.width, widest);
    placement.height = std::min(placement.height, tallest);
  }
  if (!window.x || !window.y) {
    return placement;
  }
  // One area must hold the top 30 rows in full and 100 columns, or the whole width of a narrower
  // window. On an area from 0 to 1920, a window 800 wide at x = 1820 just passes with 100; at 1850
  // it has 70 and loses its place.
  const bool reachable = std::ranges::any_of(work_areas, [&](const Rectangle& area) {
    return overlap(*window.x, placement.width, area.x, area.width) >=
               std::min(grab_width, placement.width) &&
           overlap(*window.y, grab_height, area.y, area.height) >= grab_height;
  });
  if (reachable) {
    placement.x = window.x;
    placement.y = window.y;
  }
  return placement;
}

}  // namespace quorbit::shell
