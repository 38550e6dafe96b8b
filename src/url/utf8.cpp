/*
 * Measures and validates UTF-8 one sequence at a time. On bad input the length covers the bytes to
 * skip, so a caller that adds it to its position always advances.
 */
#include "url/utf8.hpp"

namespace quorbit::url::detail {

// The index `at` must be inside `s`, because the lead byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view s, std::size_t at, bool& well_formed) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  well_formed = true;
  if (lead < 0x80) {
    return 1;
  }
  // The range of the second byte depends on the lead; the bytes after it are 80..BF.
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after ED,
    // and values above U+10FFFF after F4.
    second_low = 0xA0;
  } else if (lead == 0xED) {
    length = 3;
    second_high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    second_low = 0x90;
  } else if (lead == 0xF4) {
    length = 4;
    second_high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else {
    well_formed = false;
    return 1;
  }
  std::size_t consumed = 1;
  while (consumed < length) {
    const std::size_t i = at + consumed;
    if (i >= s.size()) {
      well_formed = false;
      return consumed;
    }
    const unsigned char low = consumed == 1 ? second_low : 0x80;
    const unsigned char high = consumed == 1 ? second_high : 0xBF;
    if (byte(i) < low || byte(i) > high) {
      // The offending byte is not consumed. For E2 82 28 the result is 2, and 28 is then read as
      // its own sequence.
      well_formed = false;
      return consumed;
    }
    ++consumed;
  }
  return length;
}

bool is_well_formed_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    bool well_formed = true;
    i += utf8_sequence_length(s, i, well_formed);
    if (!well_formed) {
      return false;
    }
  }
  return true;
}

}  // namespace quorbit::url::detail
