/*
 * Converts between the text inside an IPv6 host's brackets and eight 16-bit pieces. Parsing fills
 * pieces from the left, remembers where "::" stood, and finally moves the pieces after it to the
 * right end; a dotted IPv4 tail fills two pieces. Writing does the reverse and picks the zero run
 * to compress.
 */
#include <cstddef>
#include <utility>

#include "url/characters.hpp"
#include "url/ip_address.hpp"

namespace quorbit::url::detail {

namespace {

// Reads the dotted IPv4 tail of an IPv6 address into two pieces. Each number is decimal without
// leading zeros and at most 255; there are exactly four.
bool parse_embedded_ipv4(std::string_view input, std::size_t& pointer, Ipv6Address& address,
                         std::size_t& piece_index) {
  // The tail takes two pieces, so it can start at piece 6 at the latest.
  if (piece_index > 6) {
    return false;
  }
  int numbers_seen = 0;
  while (pointer < input.size()) {
    if (numbers_seen > 0) {
      if (input[pointer] != '.' || numbers_seen >= 4) {
        return false;
      }
      ++pointer;
    }
    if (pointer >= input.size() || !is_ascii_digit(input[pointer])) {
      return false;
    }
    int piece = -1;
    while (pointer < input.size() && is_ascii_digit(input[pointer])) {
      const int number = input[pointer] - '0';
      if (piece == -1) {
        // A first digit of 0 allows no second one, which refuses "01" and "00".
        piece = number;
      } else if (piece == 0) {
        return false;
      } else {
        piece = piece * 10 + number;
      }
      if (piece > 255) {
        return false;
      }
      ++pointer;
    }
    // Two numbers share a piece that starts at zero: 192 then 168 gives 192 * 256 + 168 = 0xc0a8.
    // The index advances after the second and fourth number.
    address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) {
      ++piece_index;
    }
  }
  return numbers_seen == 4;
}

}  // namespace

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };

  // A leading ':' is valid only as "::". The pair itself counts as one zero piece, so `compress`
  // becomes 1.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') {
      return std::nullopt;
    }
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (pointer < input.size()) {
    if (piece_index == 8) {
      return std::nullopt;
    }
    // The piece before has already consumed its own ':', so a ':' here is the second of a "::".
    // Only one is allowed, since two would leave the lengths of the zero runs ambiguous.
    if (input[pointer] == ':') {
      if (compress) {
        return std::nullopt;
      }
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && pointer < input.size() && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (pointer < input.size() && input[pointer] == '.') {
      if (length == 0) {
        return std::nullopt;
      }
      // The digits were read as hex, so step back and let the IPv4 reader take them again as
      // decimal.
      pointer -= length;
      if (!parse_embedded_ipv4(input, pointer, address, piece_index)) {
        return std::nullopt;
      }
      break;
    }
    if (pointer < input.size() && input[pointer] == ':') {
      ++pointer;
      // A single ':' may not end the address; "1::" passes because another ':' still follows the
      // first.
      if (pointer >= input.size()) {
        return std::nullopt;
      }
    } else if (pointer < input.size()) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces after "::" to the end, last one first, swapping zeros into their place. For
  // "::1" the 1 sits in piece 1 with one swap to do, and it trades places with piece 7.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void append_ipv6(std::string& out, const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) {
      ++end;
    }
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (compress && i == *compress) {
      // After an earlier piece its ':' is already written, so one more completes "::"; at the
      // start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is written regardless, so 0x0db8 gives "db8"
      // and 0 gives "0".
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) {
      out += ':';
    }
  }
}

}  // namespace quorbit::url::detail
