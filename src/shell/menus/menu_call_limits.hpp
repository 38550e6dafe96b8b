#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::shell {

// What one call to the tray's menu (com.canonical.dbusmenu) asks for: menu item ids, property
// names and events. Any program on the session bus may call, and the menu has a handful of items,
// so a call that asks about thousands is refused before it reaches the main loop.
struct MenuCallSize {
  std::size_t ids = 0;
  std::size_t property_names = 0;
  std::size_t events = 0;
};

inline constexpr std::size_t max_menu_ids_per_call = 64;
inline constexpr std::size_t max_menu_property_names_per_call = 32;
inline constexpr std::size_t max_menu_events_per_call = 64;

// The reason the call is refused, or nothing when it may go ahead.
std::optional<std::string> refuse_menu_call(std::string_view method, const MenuCallSize& size);

}  // namespace quorbit::shell
