#include "updater/install_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/diagnostics.hpp"

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

std::expected<std::string, std::string> read_marker(const fs::path& folder) {
  const fs::path path = folder / PACKAGE_MARKER_NAME;
  // Not through a link, and never blocking on a FIFO put in its place.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ELOOP) {
      return std::unexpected(
          fmt::format("its {} is a link, not a plain file", PACKAGE_MARKER_NAME));
    }
    if (errno == ENOENT) {
      return std::unexpected(fmt::format(
          "it holds no {}, so it was not unpacked from a release package into a folder of its own",
          PACKAGE_MARKER_NAME));
    }
    return std::unexpected(
        fmt::format("its {} cannot be read: {}", PACKAGE_MARKER_NAME, std::strerror(errno)));
  }
  struct stat status {};
  std::string text;
  std::string failure;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    failure = fmt::format("its {} is not a plain file", PACKAGE_MARKER_NAME);
  } else if (static_cast<std::size_t>(status.st_size) > PACKAGE_MARKER_LIMIT) {
    failure =
        fmt::format("its {} is larger than {} bytes", PACKAGE_MARKER_NAME, PACKAGE_MARKER_LIMIT);
  } else {
    text.resize(static_cast<std::size_t>(status.st_size));
    const auto got = ::read(descriptor, text.data(), text.size());
    if (got < 0) {
      failure = fmt::format("its {} cannot be read: {}", PACKAGE_MARKER_NAME, std::strerror(errno));
    } else {
      text.resize(static_cast<std::size_t>(got));
    }
  }
  ::close(descriptor);
  if (!failure.empty()) {
    return std::unexpected(failure);
  }
  return text;
}

std::expected<void, std::string> writable(const fs::path& path, std::string_view what) {
  if (::access(path.c_str(), W_OK) != 0) {
    return std::unexpected(fmt::format("this user cannot write {}{}: {}", what,
                                       what.empty() ? "it" : path.string(), std::strerror(errno)));
  }
  return {};
}

std::expected<int, std::string> lock_parent(const fs::path& folder, int operation) {
  const fs::path parent = folder.parent_path();
  const int descriptor = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::unexpected(
        fmt::format("cannot open {}: {}", parent.string(), std::strerror(errno)));
  }
  int result = 0;
  while ((result = ::flock(descriptor, operation)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const int error = errno;
    ::close(descriptor);
    return std::unexpected(std::string(std::strerror(error)));
  }
  return descriptor;
}

}  // namespace

std::expected<PackageMarker, std::string> check_install_folder(const fs::path& folder) {
  auto text = read_marker(folder);
  if (!text) {
    return std::unexpected(text.error());
  }
  auto marker = parse_package_marker(*text);
  if (!marker) {
    return std::unexpected(fmt::format("its {} is not one a release package carries: {}",
                                       PACKAGE_MARKER_NAME, marker.error()));
  }
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    if (name != PACKAGE_MARKER_NAME &&
        std::find(marker->entries.begin(), marker->entries.end(), name) == marker->entries.end()) {
      return std::unexpected(fmt::format(
          "it holds \"{}\", which its package did not bring, so it is shared with other files",
          printable(name)));
    }
  }
  if (error) {
    return std::unexpected(fmt::format("it cannot be listed: {}", error.message()));
  }
  if (auto folder_writable = writable(folder, ""); !folder_writable) {
    return std::unexpected(folder_writable.error());
  }
  if (auto parent_writable = writable(folder.parent_path(), "its parent "); !parent_writable) {
    return std::unexpected(parent_writable.error());
  }
  return marker;
}

std::expected<InstallLock, std::string> InstallLock::wait_for(const fs::path& folder) {
  const auto descriptor = lock_parent(folder, LOCK_EX);
  if (!descriptor) {
    return std::unexpected(descriptor.error());
  }
  return InstallLock(*descriptor);
}

std::expected<InstallLock, std::string> InstallLock::try_take(const fs::path& folder) {
  const auto descriptor = lock_parent(folder, LOCK_EX | LOCK_NB);
  if (!descriptor) {
    return std::unexpected(descriptor.error());
  }
  return InstallLock(*descriptor);
}

InstallLock::InstallLock(InstallLock&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

InstallLock::~InstallLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

std::string staging_prefix(const fs::path& folder) {
  return fmt::format(".{}.update-", folder.filename().string());
}

void remove_staging_leftovers(const fs::path& folder) {
  const auto lock = InstallLock::try_take(folder);
  if (!lock) {
    return;
  }
  const std::string prefix = staging_prefix(folder);
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder.parent_path(), error)) {
    if (item.path().filename().string().starts_with(prefix)) {
      fs::remove_all(item.path(), error);
    }
  }
}

}  // namespace quorbit::updater
