/*
 * Turns a call's counts into a refusal text naming the first limit exceeded, or nothing when all
 * three fit.
 */
#include "shell/menus/menu_call_limits.hpp"

#include <fmt/format.h>

namespace quorbit::shell {

std::optional<std::string> refuse_menu_call(std::string_view method, const MenuCallSize& size) {
  // The limit itself is allowed: 64 ids pass, 65 are refused. A call over several limits hears
  // only of the first.
  if (size.ids > max_menu_ids_per_call) {
    return fmt::format("{} asks about {} menu items; one call may ask about at most {}", method,
                       size.ids, max_menu_ids_per_call);
  }
  if (size.property_names > max_menu_property_names_per_call) {
    return fmt::format("{} asks for {} properties; one call may ask for at most {}", method,
                       size.property_names, max_menu_property_names_per_call);
  }
  if (size.events > max_menu_events_per_call) {
    return fmt::format("{} sends {} events; one call may send at most {}", method, size.events,
                       max_menu_events_per_call);
  }
  return std::nullopt;
}

}  // namespace quorbit::shell
