#pragma once

#include <functional>
#include <span>
#include <string>

#include "shell/menu.hpp"

namespace quorbit::shell {

class App;

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { up, down };

  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::up;
};

// The icon in the desktop's status area. Activations of its menu's items reach the application's
// menu event handler, like those of the menu bar.
struct TrayIconSpec {
  std::string id;
  std::span<const unsigned char> icon_png;  // empty: no image
  std::string tooltip;
  Menu menu;
  // Off: a left click is an event for `on_event`, not a way to open the menu.
  bool menu_on_left_click = true;
  std::function<void(App& app, const TrayIconEvent& event)> on_event;
};

}  // namespace quorbit::shell
