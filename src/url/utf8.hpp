#pragma once

#include <cstddef>
#include <string_view>

namespace quorbit::url::detail {

// The length of the UTF-8 sequence that starts at `s[at]`. When it is ill-formed, `well_formed`
// is false and the length is that of its maximal subpart, the bytes a decoder replaces with one
// U+FFFD.
std::size_t utf8_sequence_length(std::string_view s, std::size_t at, bool& well_formed);

bool is_well_formed_utf8(std::string_view s);

}  // namespace quorbit::url::detail
