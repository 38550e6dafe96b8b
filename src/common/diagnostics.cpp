#include "common/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quorbit {
namespace {

constexpr std::string_view prefix = "[Quorbit Desktop] ";

void write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // A closed stream must not take the program down with it.
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_line(int fd, std::string_view body, bool prefixed) {
  std::string line;
  line.reserve(prefix.size() + body.size() + 1);
  if (prefixed) {
    line += prefix;
  }
  line += body;
  line += '\n';
  write_whole(fd, line);
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 if there is none.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string printable(std::string_view value) {
  constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(value.size());
  while (!value.empty()) {
    const auto c = static_cast<unsigned char>(value.front());
    const std::size_t length = utf8_sequence_length(value);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c < 0x20 || c == 0x7F || length == 0) {
      // C0 controls, DEL and bytes that are no UTF-8 at all.
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 0xF];
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(value[1]) <= 0x9F) {
      // C1 controls (U+0080 to U+009F): some terminals act on them as on ESC sequences.
      const auto code = static_cast<unsigned char>(value[1]);
      text += "\\u{";
      text += hex[code >> 4];
      text += hex[code & 0xF];
      text += '}';
    } else {
      text.append(value.substr(0, length));
    }
    value.remove_prefix(length == 0 ? 1 : length);
  }
  return text;
}

void log_line(std::string_view text) {
  write_line(STDOUT_FILENO, text, true);
}

void log_error(std::string_view text) {
  write_line(STDERR_FILENO, text, true);
}

void fatal(std::string_view message) {
  write_line(STDERR_FILENO, message, false);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace quorbit
