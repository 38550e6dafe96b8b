#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The remembered windows, most recently changed first. Labels are never reused within a run, so
// without a cap every window ever opened would stay in the file, and in memory, for good.
class WindowMemory {
 public:
  static constexpr std::size_t max_windows = 50;
  using Entry = std::pair<std::string, RememberedWindow>;

  const RememberedWindow* find(std::string_view label) const;
  // The label's entry, made the most recent; the oldest one beyond the cap is forgotten.
  RememberedWindow& touch(std::string_view label);
  // Adds a label read from the file after those already read (so older), while there is room.
  void add_older(std::string label, const RememberedWindow& window);
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const WindowMemory&, const WindowMemory&) = default;

 private:
  std::vector<Entry> entries_;
};

// The file's text read back. What cannot be used (text that is not JSON, a value of the wrong
// type or out of range, nesting no entry has) is left out and named in `damage`, so the caller
// can keep the file for the user before it is written over.
struct ReadWindowMemory {
  WindowMemory memory;
  std::optional<std::string> damage;
};
ReadWindowMemory parse_window_memory(std::string_view text);
// Compact, most recent first: the order is what tells the most recent labels on the next start.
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
