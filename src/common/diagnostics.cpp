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

std::string printable(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (const char c : value) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text += c;
    }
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
