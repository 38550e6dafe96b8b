#pragma once

#include <expected>
#include <string>

namespace quorbit::shell {

// Every failure that crosses the shell boundary carries only a text: callers log it or hand it to
// a page, and nothing above the shell needs to know which toolkit produced it.
struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace quorbit::shell
