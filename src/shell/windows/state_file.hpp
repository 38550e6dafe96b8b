#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace quorbit::shell {

// Why a state file of the program's own could not be read. `missing` is the normal first start,
// which calls for no word to the user. `unread` means the system would not give its bytes this
// time (no right to read it, an input/output error, no file descriptor left): the file itself may
// be fine, so it is left where it is.
struct StateFileProblem {
  bool missing = false;
  std::string reason;
  bool unread = false;
};

// The whole text of a regular file of at most `max_bytes`. Anything else put in its place (a FIFO,
// which would block the opening, a device such as /dev/zero, which never ends, a folder) is
// refused without reading a byte of it.
std::expected<std::string, StateFileProblem> read_state_file(const std::string& path,
                                                             std::size_t max_bytes);

// Writes a new file beside `path` and renames it over `path`, so a crash or a full disk at any
// point leaves the old file or the new one, whole. Makes the folder (private to the user) first.
Result<void> write_file_atomically(const std::string& path, std::string_view text);

// How many unusable files are kept aside at most: "<path>.bad", then "<path>.bad.2" and so on.
constexpr int max_kept_aside = 5;

// Moves a file the program cannot use out of the way of the next save, so the user can still
// look into it: to the first free one of the names above, so earlier ones stay; when all are
// taken, over the last, so the first ones the user might want back stay. Gives the new path.
Result<std::string> keep_aside(const std::string& path);

}  // namespace quorbit::shell
