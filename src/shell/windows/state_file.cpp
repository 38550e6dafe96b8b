/*
 * Reads and replaces small files through POSIX calls, and moves unusable ones aside. The helpers
 * report failure through a false result with the reason in `errno`, which the public functions
 * turn into text at once, before another call can change it. A write goes to a temporary file
 * first and takes the final name only as its last step.
 */
#include "shell/windows/state_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorbit::shell {
namespace {

std::string describe(int error) {
  return std::error_code(error, std::generic_category()).message();
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool is_folder(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return false;
  }
  // A stat that succeeds leaves no error behind, so the reason is set here for the message
  // write_file_atomically() builds from `errno`.
  errno = S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
  return S_ISDIR(status.st_mode);
}

bool make_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    return true;
  }
  // ENOENT means a parent is missing, so parents are made first: for /a/b/c with only /a there, b
  // is made, then c. The comparison ends the recursion at "/" and ".", which are their own
  // parents.
  if (errno == ENOENT && folder != parent_of(folder) && make_folder(parent_of(folder))) {
    // EEXIST is no failure when another process made the folder in between.
    return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && is_folder(folder));
  }
  return errno == EEXIST && is_folder(folder);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      // A write of 0 bytes sets no error, so EIO stands in to give the caller a reason.
      errno = written == 0 ? EIO : errno;
      return false;
    }
    // A write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::expected<std::string, StateFileProblem> read_state_file(const std::string& path,
                                                             std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    return std::unexpected(StateFileProblem{errno == ENOENT, describe(errno), errno != ENOENT});
  }
  struct stat status {};
  // Asks about the open descriptor, not the path, so the answer holds for the very file read below
  // even if the path is replaced meanwhile.
  if (::fstat(file.get(), &status) != 0) {
    return std::unexpected(StateFileProblem{false, describe(errno), true});
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(StateFileProblem{false, "it is not a regular file"});
  }
  const std::string too_large = fmt::format("it is larger than {} bytes", max_bytes);
  if (static_cast<std::size_t>(status.st_size) > max_bytes) {
    return std::unexpected(StateFileProblem{false, too_large});
  }
  // The size may change after the check (a file still growing, a /proc file that says 0): the
  // read itself stops one byte past the cap.
  std::string text(max_bytes + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::unexpected(StateFileProblem{false, describe(errno), true});
    }
    if (got == 0) {
      break;
    }
    length += static_cast<std::size_t>(got);
  }
  if (length > max_bytes) {
    return std::unexpected(StateFileProblem{false, too_large});
  }
  text.resize(length);
  return text;
}

Result<void> write_file_atomically(const std::string& path, std::string_view text) {
  const std::string folder = parent_of(path);
  if (!make_folder(folder)) {
    return fail(fmt::format("the folder {} cannot be made: {}", folder, describe(errno)));
  }
  // Beside the target because a rename cannot cross file systems. mkostemp() fills in the X's in
  // place, so `temporary` then holds the real name.
  std::string temporary = path + ".XXXXXX";
  const FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) {
    return fail(describe(errno));
  }
  // fsync before the rename: otherwise a power cut can leave the new name on an empty file.
  if (!write_all(file.get(), text) || ::fsync(file.get()) != 0 ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink() may overwrite `errno`.
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(describe(error));
  }
  return {};
}

Result<std::string> keep_aside(const std::string& path) {
  std::string kept;
  for (int number = 1; number <= max_kept_aside; ++number) {
    kept = number == 1 ? path + ".bad" : fmt::format("{}.bad.{}", path, number);
    struct stat status {};
    // lstat() sees a symbolic link itself, so even a dangling one counts as taken. If no name is
    // free, the loop ends with `kept` at "<path>.bad.5", which the rename replaces.
    if (::lstat(kept.c_str(), &status) != 0 && errno == ENOENT) {
      break;
    }
  }
  if (::rename(path.c_str(), kept.c_str()) != 0) {
    return fail(describe(errno));
  }
  return kept;
}

}  // namespace quorbit::shell
