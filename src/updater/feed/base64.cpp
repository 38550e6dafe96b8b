#include "updater/feed/base64.hpp"

#include <array>
#include <cstdint>

namespace quorbit::updater {
namespace {

constexpr std::uint8_t NOT_BASE64 = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(NOT_BASE64);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}

constexpr auto VALUES = make_values();

}  // namespace

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  const auto digits = text.substr(0, text.size() - padding);
  std::vector<unsigned char> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (const char c : digits) {
    const auto value = VALUES[static_cast<unsigned char>(c)];
    if (value == NOT_BASE64) {
      return std::nullopt;
    }
    accumulator = (accumulator << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>(accumulator >> bits));
      accumulator &= (1U << bits) - 1;
    }
  }
  // The bits left over only pad the last byte: set ones mean a second text decodes to the same
  // bytes, which a strict reader does not accept.
  if (accumulator != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace quorbit::updater
