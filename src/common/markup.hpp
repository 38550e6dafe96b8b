#pragma once

#include <string>
#include <string_view>

namespace quorbit {

// The text with &, <, >, " and ' written as character references, so that it shows as written
// inside HTML or the markup of notification bodies, and cannot end an attribute or open a tag.
std::string escape_markup(std::string_view text);

}  // namespace quorbit
