/*
 * Percent-encodes and decodes text for the URL code. A table built at compile time records, for
 * each ASCII byte, which encode sets contain it, so the encoder needs one lookup and one mask per
 * ASCII byte. Other bytes go through utf8_sequence_length, which decides whether they are encoded
 * as they stand or replaced. Both functions append to the caller's string and leave its earlier
 * content alone.
 */
#include "url/percent_encoding.hpp"

#include <array>
#include <cstdint>

#include "url/characters.hpp"
#include "url/utf8.hpp"

namespace quorbit::url::detail {

namespace {

constexpr std::uint8_t bit(EncodeSet set) {
  return std::uint8_t{1} << static_cast<int>(set);
}

constexpr bool contains(std::string_view chars, char c) {
  return chars.find(c) != std::string_view::npos;
}

// For each ASCII byte, the sets it belongs to, one bit per set.
constexpr std::array<std::uint8_t, 128> kMembership = [] {
  // The sets build on one another, except that special_query is a side branch: path extends query,
  // so an apostrophe sets the special_query bit alone. '?' enters at path and gets bits 4, 5 and
  // 6, which is 0x70.
  std::array<std::uint8_t, 128> table{};
  for (int i = 0; i < 128; ++i) {
    const char c = static_cast<char>(i);
    const bool c0 = i < 0x20 || i == 0x7F;
    const bool fragment = c0 || contains(" \"<>`", c);
    const bool query = c0 || contains(" \"#<>", c);
    const bool special_query = query || c == '\'';
    const bool path = query || contains("?^`{}", c);
    const bool userinfo = path || contains("/:;=@[\\]|", c);
    const bool component = userinfo || contains("$%&+,", c);
    std::uint8_t bits = 0;
    bits |= c0 ? bit(EncodeSet::c0_control) : 0;
    bits |= fragment ? bit(EncodeSet::fragment) : 0;
    bits |= query ? bit(EncodeSet::query) : 0;
    bits |= special_query ? bit(EncodeSet::special_query) : 0;
    bits |= path ? bit(EncodeSet::path) : 0;
    bits |= userinfo ? bit(EncodeSet::userinfo) : 0;
    bits |= component ? bit(EncodeSet::component) : 0;
    table[static_cast<std::size_t>(i)] = bits;
  }
  return table;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_encoded_byte(std::string& out, unsigned char byte) {
  const char encoded[3] = {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
  out.append(encoded, 3);
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  const std::uint8_t mask = bit(set);
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < input.size()) {
    const auto byte = static_cast<unsigned char>(input[i]);
    // '%' belongs to the component set alone, so with any other set an existing "%20" passes
    // through unchanged; with component it becomes "%2520".
    if (byte < 0x80 && (kMembership[byte] & mask) == 0) {
      ++i;
      continue;
    }
    // Flush the unencoded run before the escape. With the path set, "a b" appends "a", then "%20",
    // and the final append adds "b".
    out.append(input, run_start, i - run_start);
    if (byte < 0x80) {
      append_encoded_byte(out, byte);
      ++i;
    } else {
      bool well_formed = true;
      const std::size_t length = utf8_sequence_length(input, i, well_formed);
      if (well_formed) {
        for (std::size_t k = 0; k < length; ++k) {
          append_encoded_byte(out, static_cast<unsigned char>(input[i + k]));
        }
      } else {
        // The UTF-8 bytes of U+FFFD, written once for the whole ill-formed stretch that is
        // skipped.
        out += "%EF%BF%BD";
      }
      i += length;
    }
    run_start = i;
  }
  out.append(input, run_start, input.size() - run_start);
}

void append_percent_decoded(std::string& out, std::string_view input) {
  std::size_t i = 0;
  while (i < input.size()) {
    // A '%' without two hex digits after it is copied literally. Output is not scanned again, so
    // "%2541" gives "%41", not "A".
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 3;
    } else {
      out += input[i];
      ++i;
    }
  }
}

}  // namespace quorbit::url::detail
