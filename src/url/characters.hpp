#pragma once

#include <array>
#include <string_view>

// Character classes of the URL standard, over UTF-8 bytes. Every class the parser branches on is
// ASCII, so a byte of a multi-byte sequence never matches one.
namespace quorbit::url::detail {

constexpr bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}
constexpr char to_ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr int hex_value(char c) {
  if (is_ascii_digit(c)) {
    return c - '0';
  }
  return to_ascii_lower(c) - 'a' + 10;
}

constexpr bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
constexpr bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

namespace char_class {
inline constexpr unsigned char kForbiddenHost = 1;
inline constexpr unsigned char kForbiddenDomain = 2;
// '/', '?' and '#' end a host or a path segment; in special URLs '\' does too.
inline constexpr unsigned char kDelimiter = 4;
inline constexpr unsigned char kSpecialDelimiter = 8;

// The classes of each byte, as a table: these checks run for every byte of every host.
inline constexpr auto kTable = [] {
  std::array<unsigned char, 256> table{};
  for (const unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    table[c] |= kForbiddenHost | kForbiddenDomain;
  }
  for (unsigned c = 0; c <= 0x1F; ++c) {
    table[c] |= kForbiddenDomain;
  }
  table['%'] |= kForbiddenDomain;
  table[0x7F] |= kForbiddenDomain;
  for (const unsigned char c : std::string_view("/?#")) {
    table[c] |= kDelimiter | kSpecialDelimiter;
  }
  table['\\'] |= kSpecialDelimiter;
  return table;
}();
}  // namespace char_class

constexpr bool is_forbidden_host_code_point(char c) {
  return (char_class::kTable[static_cast<unsigned char>(c)] & char_class::kForbiddenHost) != 0;
}

// A forbidden host code point, a C0 control, '%' or U+007F.
constexpr bool is_forbidden_domain_code_point(char c) {
  return (char_class::kTable[static_cast<unsigned char>(c)] & char_class::kForbiddenDomain) != 0;
}

// Whether `c` ends an authority or a path segment, in a special URL or in another one.
constexpr bool is_delimiter(char c, bool special) {
  const unsigned char mask = special ? char_class::kSpecialDelimiter : char_class::kDelimiter;
  return (char_class::kTable[static_cast<unsigned char>(c)] & mask) != 0;
}

// Two code points: an ASCII alpha, then ':' or '|'.
constexpr bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

constexpr bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

constexpr bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
    return false;
  }
  if (s.size() == 2) {
    return true;
  }
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

}  // namespace quorbit::url::detail
