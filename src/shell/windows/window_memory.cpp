/*
 * Keeps the size, place and zoom of windows in a list ordered by last change, and turns it into
 * JSON and back. Reading is driven by parser events: MemoryReader tracks its depth, fills one
 * window at a time and adds it to the list when its object closes, so list order follows file
 * order. Unusable parts are skipped with the first problem noted. The remaining functions are pure
 * calculations that step the zoom and fit a remembered window to the present monitors.
 */
#include "shell/windows/window_memory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <variant>

namespace quorbit::shell {
namespace {

// Must stay in ascending order for the binary searches in next_zoom(). The first and last steps
// also bound the zoom accepted from a file.
constexpr std::array zoom_levels{0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Bounds sizes and positions read from the file, so that adding a window's position and size stays
// far inside an int.
constexpr int max_coordinate = 100000;
// How much of the top edge must lie on a monitor for the user to reach the title bar.
constexpr int grab_width = 100;
constexpr int grab_height = 30;

// A label from the file as a damage report names it: a hostile one could be as long as the file.
std::string_view shortened(std::string_view label) {
  constexpr std::size_t max_shown = 40;
  return label.substr(0, max_shown);
}

// The program's own labels ("main-12") go into the file as they are.
bool needs_escaping(std::string_view label) {
  return !std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The length two ranges share: 800 from -50 and 1920 from 0 share 750. Ranges apart give a
// negative difference, cut to 0.
int overlap(int start_a, int length_a, int start_b, int length_b) {
  return std::max(0, std::min(start_a + length_a, start_b + length_b) - std::max(start_a, start_b));
}

}  // namespace

const RememberedWindow* WindowMemory::find(std::string_view label) const {
  const auto found = std::ranges::find(entries_, label, &Entry::first);
  return found == entries_.end() ? nullptr : &found->second;
}

RememberedWindow& WindowMemory::touch(std::string_view label) {
  auto found = std::ranges::find(entries_, label, &Entry::first);
  if (found == entries_.end()) {
    // Makes room before adding, so the list never grows past the cap. The entry dropped is the
    // last, the one changed longest ago.
    if (entries_.size() == max_windows) {
      entries_.pop_back();
    }
    entries_.emplace_back(std::string(label), RememberedWindow{});
    found = std::prev(entries_.end());
  }
  // Moves the entry to the front and shifts those before it back by one, keeping their order:
  // touching C in A, B, C gives C, A, B. The reference returned is to the front slot, so it must
  // not be kept across another change to the list.
  std::rotate(entries_.begin(), found, std::next(found));
  return entries_.front().second;
}

void WindowMemory::add_older(std::string label, const RememberedWindow& window) {
  // When a label occurs twice in a file, the first, more recent one wins.
  if (entries_.size() < max_windows && find(label) == nullptr) {
    entries_.emplace_back(std::move(label), window);
  }
}

namespace {

// Reads the file as it streams by, so what is kept is the capped result and never a document
// tree of the whole file: a file of many labels or deep nesting costs no more than its text.
class MemoryReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  ReadWindowMemory result;

  bool null() override { return scalar(std::monostate{}); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override {
    return scalar(static_cast<long long>(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    // Past the range of any field; kept as a number that fails every range check.
    return value > static_cast<number_unsigned_t>(std::numeric_limits<long long>::max())
               ? scalar(std::numeric_limits<double>::infinity())
               : scalar(static_cast<long long>(value));
  }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  // Strings, like null, become an empty value that no known field accepts, so they count as damage
  // there but pass in an unknown field.
  bool string(string_t&) override { return scalar(std::monostate{}); }
  bool binary(binary_t&) override { return scalar(std::monostate{}); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // Keys directly in the outer object are window labels, those one level down are field names.
    // Keys inside a skipped container must not overwrite either.
    if (skip_from_ == 0) {
      (depth_ == 1 ? label_ : field_) = std::move(name);
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    damaged(fmt::format("it is not JSON (at byte {})", position));
    return false;
  }

 private:
  using Value = std::variant<std::monostate, bool, long long, double>;

  void damaged(std::string reason) {
    // Only the first problem is kept; later ones often follow from it.
    if (!result.damage) {
      result.damage = std::move(reason);
    }
  }

  bool open(bool object) {
    // Inside a skipped container only the depth is counted. In {"main":{"x":[1,[2]]}} the outer
    // list sets `skip_from_` to 3, the inner one takes the depth to 4 and back, and the close at 3
    // ends the skipping, so reading resumes at depth 2 with the next field of "main".
    if (skip_from_ != 0) {
      ++depth_;
      return true;
    }
    if (depth_ == 0 && !object) {
      damaged("it is not a JSON object");
      return false;
    }
    // Starts from defaults, so a field this entry lacks is not carried over from the entry before.
    if (depth_ == 1 && object) {
      window_ = RememberedWindow{};
    } else if (depth_ == 1) {
      damaged(fmt::format("the entry {} is not an object", shortened(label_)));
      skip_from_ = depth_ + 1;
    } else if (depth_ == 2) {
      damaged(fmt::format("{} of {} is not a plain value", shortened(field_), shortened(label_)));
      skip_from_ = depth_ + 1;
    }
    ++depth_;
    return true;
  }

  bool close() {
    // Tested first because a list in place of an entry also closes at depth 2, and must not be
    // added as a window.
    if (skip_from_ == depth_) {
      skip_from_ = 0;
    } else if (skip_from_ == 0 && depth_ == 2) {
      result.memory.add_older(std::move(label_), window_);
    }
    --depth_;
    return true;
  }

  bool scalar(const Value& value) {
    if (skip_from_ != 0) {
      return true;
    }
    if (depth_ == 0) {
      damaged("it is not a JSON object");
      return false;
    }
    // Reported, yet parsing goes on: one bad entry does not cost the user the others.
    if (depth_ == 1) {
      damaged(fmt::format("the entry {} is not an object", shortened(label_)));
    } else if (!apply(value)) {
      damaged(fmt::format("{} of {} is of the wrong type or out of range", shortened(field_),
                          shortened(label_)));
    }
    return true;
  }

  // False when the value cannot be used; an unknown field is passed over.
  bool apply(const Value& value) {
    const auto* whole = std::get_if<long long>(&value);
    // Only whole numbers pass, so 800.0 is refused as a width. The range is checked before the
    // cast, which could otherwise change the value.
    const auto in_range = [&](long long low, long long high) -> std::optional<int> {
      if (whole == nullptr || *whole < low || *whole > high) {
        return std::nullopt;
      }
      return static_cast<int>(*whole);
    };
    std::optional<int>* coordinate = nullptr;
    // Positions may be negative, as on a monitor left of or above the main one; sizes start at 1.
    long long low = -max_coordinate;
    if (field_ == "width" || field_ == "height") {
      coordinate = field_ == "width" ? &window_.width : &window_.height;
      low = 1;
    } else if (field_ == "x" || field_ == "y") {
      coordinate = field_ == "x" ? &window_.x : &window_.y;
    }
    // A refused value leaves the field empty, and the rest of the entry is still used.
    if (coordinate != nullptr) {
      *coordinate = in_range(low, max_coordinate);
      return coordinate->has_value();
    }
    if (field_ == "zoom") {
      const auto* fraction = std::get_if<double>(&value);
      // A zoom of 2 is as good as 2.0. Any other type becomes 0.0, which lies below the lowest
      // step and so fails the check.
      const double zoom = whole != nullptr      ? static_cast<double>(*whole)
                          : fraction != nullptr ? *fraction
                                                : 0.0;
      if (zoom < zoom_levels.front() || zoom > zoom_levels.back()) {
        return false;
      }
      window_.zoom = zoom;
      return true;
    }
    if (field_ == "maximized") {
      const auto* flag = std::get_if<bool>(&value);
      window_.maximized = flag != nullptr && *flag;
      return flag != nullptr;
    }
    return true;
  }

  int depth_ = 0;
  int skip_from_ = 0;  // the depth of a container passed over, 0 when reading
  std::string label_;
  std::string field_;
  RememberedWindow window_;
};

}  // namespace

ReadWindowMemory parse_window_memory(std::string_view text) {
  MemoryReader reader;
  // The returned flag can be ignored: whatever stops the parser has already put its reason in
  // `damage`.
  nlohmann::json::sax_parse(text, &reader);
  return std::move(reader.result);
}

std::string serialize_window_memory(const WindowMemory& memory) {
  // Made on every change a window reports, so written directly rather than through a document.
  std::string text = "{";
  for (const auto& [label, window] : memory.entries()) {
    if (text.size() > 1) {
      text += ',';
    }
    // Bytes that are not valid UTF-8 are replaced, where the default handler would throw.
    text += needs_escaping(label) ? nlohmann::json(label).dump(
                                        -1, ' ', false, nlohmann::json::error_handler_t::replace)
                                  : fmt::format(R"("{}")", label);
    fmt::format_to(std::back_inserter(text), R"(:{{"zoom":{},"maximized":{})", window.zoom,
                   window.maximized);
    const std::pair<const char*, const std::optional<int>&> values[] = {
        {"width", window.width}, {"height", window.height}, {"x", window.x}, {"y", window.y}};
    for (const auto& [key, value] : values) {
      // A missing value is left out, so it reads back as missing and not as 0.
      if (value) {
        fmt::format_to(std::back_inserter(text), R"(,"{}":{})", key, *value);
      }
    }
    text += '}';
  }
  return text + "}\n";
}

double next_zoom(double current, ZoomStep step) {
  if (step == ZoomStep::in) {
    // The small margin treats a zoom a rounding error away from a step as that step: 1.0999999
    // goes to 1.25, not to 1.1. A zoom between steps, such as 1.05, goes to 1.1 here and to 1.0 on
    // the way out.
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
  // With no work area known, the size stays as it is instead of shrinking to 0.
  if (widest > 0 && tallest > 0) {
    placement.width = std::min(placement.width, widest);
    placement.height = std::min(placement.height, tallest);
  }
  if (!window.x || !window.y) {
    return placement;
  }
  // On a 1920 x 1080 area at 0,0 a window 800 wide may start at x = 1820, where 100 pixels show,
  // but not at 1850, where 70 do. At y = -1 only 29 of the 30 rows show, so it is refused. A
  // window narrower than 100 must fit in by its whole width.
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
