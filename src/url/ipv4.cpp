/*
 * Reads and writes IPv4 hosts. A cheap look at the last label decides whether a domain counts as
 * an address at all; once it does, a part that fails to parse makes the whole host fail instead of
 * falling back to a name. Parsing folds one to four numbers into 32 bits, and writing prints these
 * as four decimal octets.
 */
#include <array>
#include <cstddef>

#include "url/characters.hpp"
#include "url/ip_address.hpp"

namespace quorbit::url::detail {

namespace {

// Numbers only need comparing with limits up to 2^32, so larger values stop growing here and the
// arithmetic cannot overflow however long the part is.
constexpr std::uint64_t kSaturation = std::uint64_t{1} << 33;

// The prefix picks the radix and is then dropped, so "0x" alone leaves no digits and yields 0,
// while a lone "0" stays decimal. "010" gives 8, and "08" fails because 8 is not an octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) {
    return std::nullopt;
  }
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kSaturation) {
      value = kSaturation;
    }
  }
  return value;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  // Decimal, octal and hex numbers all start with a digit; most domains end in letters.
  if (last.empty() || !is_ascii_digit(last[0])) {
    return false;
  }
  bool all_digits = true;
  for (const char c : last) {
    all_digits = all_digits && is_ascii_digit(c);
  }
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // A single trailing dot is allowed and ignored.
  if (input.size() > 1 && input.back() == '.') {
    input.remove_suffix(1);
  }
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    // Without another dot, `dot - start` is still at least the remaining length, and substr clamps
    // it to the end.
    const std::string_view part = input.substr(start, dot - start);
    if (count == numbers.size()) {
      return std::nullopt;
    }
    const auto number = parse_ipv4_number(part);
    if (!number) {
      return std::nullopt;
    }
    numbers[count++] = *number;
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) {
      return std::nullopt;
    }
  }
  // The last number fills all the bytes the earlier parts leave, so its limit is 256^(5 - count).
  // "127.1" has count 2, so the limit is 2^24 and the address is (127 << 24) + 1, or 127.0.0.1.
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return std::nullopt;
  }
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned octet = (address >> shift) & 0xFF;
    if (octet >= 100) {
      out += static_cast<char>('0' + octet / 100);
    }
    if (octet >= 10) {
      out += static_cast<char>('0' + octet / 10 % 10);
    }
    out += static_cast<char>('0' + octet % 10);
    if (shift != 0) {
      out += '.';
    }
  }
}

}  // namespace quorbit::url::detail
