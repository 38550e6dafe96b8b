#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace quorbit::shell {

// Why a state file of the program's own could not be read. `missing` is the normal first start,
// which calls for no word to the user.
struct StateFileProblem {
  bool missing = false;
  std::string reason;
};

// The whole text of a regular file of at most `max_bytes`. Anything else put in its place (a FIFO,
// which would block the opening, a device such as /dev/zero, which never ends, a folder) is
// refused without reading a byte of it.
std::expected<std::string, StateFileProblem> read_state_file(const std::string& path,
                                                             std::size_t max_bytes);

// Writes a new file beside `path` and renames it over `path`, so a crash or a full disk at any
// point leaves the old file or the new one, whole. Makes the folder (private to the user) first.
Result<void> write_file_atomically(const std::string& path, std::string_view text);

// Moves a file the program cannot use out of the way of the next save, to `path` + ".bad", so
// the user can still look into it. Gives the new path.
Result<std::string> keep_aside(const std::string& path);

}  // namespace quorbit::shell
