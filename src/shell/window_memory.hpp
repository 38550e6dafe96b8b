#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::shell {

// What is kept of one admin window between runs, by its label.
struct RememberedWindow {
  double zoom = 1.0;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<int> x;  // only where the windowing system lets a program place windows
  std::optional<int> y;
  bool maximized = false;

  friend bool operator==(const RememberedWindow&, const RememberedWindow&) = default;
};

using WindowMemory = std::map<std::string, RememberedWindow, std::less<>>;

// The file's text read back; anything unreadable or out of range is left out, so a damaged file
// costs the remembered values and nothing else.
WindowMemory parse_window_memory(std::string_view text);
std::string serialize_window_memory(const WindowMemory& memory);

// The zoom steps of the View menu, as in a browser: 30 % to 300 %.
enum class ZoomStep { in, out };
double next_zoom(double current, ZoomStep step);

struct Rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

// Where a remembered window may go: its place if enough of its title bar falls on one of the
// monitors' work areas to grab it, otherwise none (the window manager places it). Its size is cut
// to the largest work area.
struct Placement {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;

  friend bool operator==(const Placement&, const Placement&) = default;
};
Placement place_window(const RememberedWindow& window, int default_width, int default_height,
                       const std::vector<Rectangle>& work_areas);

}  // namespace quorbit::shell
