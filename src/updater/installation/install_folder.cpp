#include "updater/installation/install_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "updater/installation/tree_removal.hpp"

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
                                       what.empty() ? "it" : printable(path.string()),
                                       std::strerror(errno)));
  }
  return {};
}

// The names in a folder. A listing error (EIO, ESTALE) is a value: the range-for form of the
// iterator throws from its increment, which ends the whole program.
std::expected<std::vector<std::string>, std::string> list_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator item(folder, error), end; !error && item != end;
       item.increment(error)) {
    names.push_back(item->path().filename().string());
  }
  if (error) {
    return std::unexpected(
        fmt::format("{} cannot be listed: {}", printable(folder.string()), error.message()));
  }
  return names;
}

// The first path under `folder` (beneath `relative`), in name order, depth first, that is not in
// `listed`: the next swap would delete it with the old tree. Links are not followed, so a link the
// package brought is one path however much lies where it points.
std::expected<std::optional<std::string>, std::string> first_unlisted(
    const fs::path& folder, const std::string& relative, const std::set<std::string>& listed) {
  auto names = list_names(relative.empty() ? folder : folder / relative);
  if (!names) {
    return std::unexpected(names.error());
  }
  std::sort(names->begin(), names->end());
  for (const auto& name : *names) {
    const std::string path = relative.empty() ? name : relative + '/' + name;
    if (!listed.contains(path)) {
      return path;
    }
    struct stat status {};
    if (::lstat((folder / path).c_str(), &status) != 0) {
      return std::unexpected(fmt::format(
          "{} cannot be examined: {}", printable((folder / path).string()), std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) {
      auto deeper = first_unlisted(folder, path, listed);
      if (!deeper || *deeper) {
        return deeper;
      }
    }
  }
  return std::nullopt;
}

// Where this user's lock files live: the runtime folder of the session, which no other user may
// enter. Without one (no XDG_RUNTIME_DIR and no /run/user/UID, as after su; one that others may
// enter; another user's), no installation can take its lock, so none may start.
std::expected<fs::path, std::string> private_runtime_folder() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  const fs::path folder = set != nullptr && set[0] == '/'
                              ? fs::path(set)
                              : fs::path(fmt::format("/run/user/{}", ::geteuid()));
  const auto refused = [&folder](std::string_view why) {
    return std::unexpected(fmt::format(
        "no runtime folder of this user's alone (XDG_RUNTIME_DIR) holds the installation lock: "
        "{} {}",
        printable(folder.string()), why));
  };
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return refused(fmt::format("cannot be used: {}", std::strerror(errno)));
  }
  if (!S_ISDIR(status.st_mode)) {
    return refused("is not a folder");
  }
  if (status.st_uid != ::geteuid()) {
    return refused("belongs to another user");
  }
  if ((status.st_mode & 077) != 0) {
    return refused(
        fmt::format("may be entered by other users (mode {:04o})", status.st_mode & 07777));
  }
  return folder;
}

// What an installation leaves beside the folder (its staging folder, a replaced tree that could not
// all go) is removed by name at the next start. So no other user may write the parent, sticky or
// not, nor own it, or they could put a tree or a link of theirs under such a name; and none may
// move the way to it aside: every folder above is this user's or root's, and one that others may
// write is sticky over a folder of this user's or root's.
std::expected<void, std::string> parent_of_ours_alone(const fs::path& folder) {
  const auto trusted = [](uid_t owner) { return owner == ::geteuid() || owner == 0; };
  std::error_code unknown;
  const fs::path whole = fs::absolute(folder, unknown);
  if (unknown) {
    return std::unexpected(fmt::format("it cannot be found: {}", unknown.message()));
  }
  fs::path child = whole;
  for (fs::path above = whole.parent_path();; child = above, above = above.parent_path()) {
    const bool parent = child == whole;
    const std::string named = parent ? fmt::format("its parent {}", printable(above.string()))
                                     : printable(above.string());
    struct stat status {};
    if (::stat(above.c_str(), &status) != 0) {
      return std::unexpected(fmt::format("{} cannot be examined: {}", named, std::strerror(errno)));
    }
    const mode_t mode = status.st_mode & 07777;
    if (!trusted(status.st_uid)) {
      return std::unexpected(fmt::format(
          "{} belongs to another user, who could put their own files or folders where an "
          "installation works",
          named));
    }
    if (parent && (mode & (S_IWGRP | S_IWOTH)) != 0) {
      return std::unexpected(fmt::format(
          "{} may be written by other users (mode {:04o}), who could put their own files or links "
          "where an installation works",
          named, mode));
    }
    struct stat child_status {};
    if (!parent && (mode & (S_IWGRP | S_IWOTH)) != 0 &&
        ((mode & S_ISVTX) == 0 || ::lstat(child.c_str(), &child_status) != 0 ||
         !trusted(child_status.st_uid))) {
      return std::unexpected(
          fmt::format("{} may be written by other users (mode {:04o}), who could move {} aside and "
                      "put another folder in its place",
                      named, mode, printable(child.string())));
    }
    if (above == above.parent_path()) {
      return {};
    }
  }
}

std::expected<int, std::string> open_lock(const fs::path& folder) {
  const fs::path parent = folder.parent_path();
  struct stat status {};
  if (::stat(parent.c_str(), &status) != 0) {
    return std::unexpected(
        fmt::format("cannot open {}: {}", printable(parent.string()), std::strerror(errno)));
  }
  const auto runtime = private_runtime_folder();
  if (!runtime) {
    return std::unexpected(runtime.error());
  }
  const fs::path path = *runtime / fmt::format("quorbit-desktop-install-{:x}-{:x}.lock",
                                               static_cast<unsigned long long>(status.st_dev),
                                               static_cast<unsigned long long>(status.st_ino));
  const int descriptor =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    return std::unexpected(
        fmt::format("cannot open {}: {}", printable(path.string()), std::strerror(errno)));
  }
  return descriptor;
}

// One try; EWOULDBLOCK when another installation holds the lock.
int try_lock(int descriptor) {
  int result = 0;
  while ((result = ::flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return result == 0 ? 0 : errno;
}

// The swap exchanges the folder with one beside it in a single rename, which some places forbid:
// a mount point cannot be renamed (EBUSY), a folder of an overlay's lower layer cannot either
// (EXDEV), and some file systems (NFS among them) have no exchange at all.
std::expected<void, std::string> swappable(const fs::path& folder) {
  struct stat own {};
  struct stat parent {};
  if (::lstat(folder.c_str(), &own) != 0 || ::stat(folder.parent_path().c_str(), &parent) != 0) {
    return std::unexpected(fmt::format("it cannot be examined: {}", std::strerror(errno)));
  }
  struct statx mount {};
  const bool mount_root =
      ::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &mount) == 0 &&
      (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  if (mount_root || own.st_dev != parent.st_dev) {
    return std::unexpected(
        "it is a mount point (or a bind mount), which cannot be swapped for another folder");
  }
  struct statfs system {};
  if (::statfs(folder.c_str(), &system) == 0 && system.f_type == OVERLAYFS_SUPER_MAGIC) {
    return std::unexpected(
        "it lies on an overlay file system, where a folder of a lower layer cannot be renamed");
  }
  const std::string pattern = (folder.parent_path() / (staging_prefix(folder) + "XXXXXX")).string();
  std::string first = pattern;
  std::string second = pattern;
  if (::mkdtemp(first.data()) == nullptr) {
    return std::unexpected(fmt::format("cannot write beside it: {}", std::strerror(errno)));
  }
  int failure = 0;
  if (::mkdtemp(second.data()) == nullptr) {
    failure = errno;
  } else if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    failure = errno;
  }
  ::rmdir(first.c_str());
  ::rmdir(second.c_str());
  if (failure != 0) {
    return std::unexpected(fmt::format(
        "its file system cannot exchange two folders in one rename: {}", std::strerror(failure)));
  }
  return {};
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
  const std::set<std::string> listed(marker->entries.begin(), marker->entries.end());
  const auto stranger = first_unlisted(folder, "", listed);
  if (!stranger) {
    return std::unexpected(stranger.error());
  }
  if (*stranger) {
    return std::unexpected(fmt::format(
        "it holds \"{}\", which its package did not bring, so it is shared with other files",
        printable(**stranger)));
  }
  if (auto folder_writable = writable(folder, ""); !folder_writable) {
    return std::unexpected(folder_writable.error());
  }
  if (auto parent_writable = writable(folder.parent_path(), "its parent "); !parent_writable) {
    return std::unexpected(parent_writable.error());
  }
  if (auto parent = parent_of_ours_alone(folder); !parent) {
    return std::unexpected(parent.error());
  }
  if (auto swap = swappable(folder); !swap) {
    return std::unexpected(swap.error());
  }
  if (auto runtime = private_runtime_folder(); !runtime) {
    return std::unexpected(runtime.error());
  }
  return marker;
}

std::expected<InstallLock, std::string> InstallLock::wait_for(const fs::path& folder,
                                                              std::chrono::milliseconds deadline) {
  const auto descriptor = open_lock(folder);
  if (!descriptor) {
    return std::unexpected(descriptor.error());
  }
  InstallLock lock(*descriptor);
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const int error = try_lock(*descriptor);
    if (error == 0) {
      return lock;
    }
    if (error != EWOULDBLOCK) {
      return std::unexpected(std::string(std::strerror(error)));
    }
    if (std::chrono::steady_clock::now() >= until) {
      return std::unexpected(
          fmt::format("another installation still holds it after {} s",
                      std::chrono::ceil<std::chrono::seconds>(deadline).count()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::expected<InstallLock, std::string> InstallLock::try_take(const fs::path& folder) {
  const auto descriptor = open_lock(folder);
  if (!descriptor) {
    return std::unexpected(descriptor.error());
  }
  InstallLock lock(*descriptor);
  if (const int error = try_lock(*descriptor); error != 0) {
    return std::unexpected(std::string(std::strerror(error)));
  }
  return lock;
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
  // Nothing is removed from a parent that others may write: the folder check then turns updates
  // off, so no installation leaves anything there.
  if (!parent_of_ours_alone(folder)) {
    return;
  }
  const auto lock = InstallLock::try_take(folder);
  if (!lock) {
    return;
  }
  const std::string prefix = staging_prefix(folder);
  const fs::path parent = folder.parent_path();
  const auto names = list_names(parent);
  const Descriptor at(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!names || at.get() < 0) {
    log_error(fmt::format("could not remove what an earlier installation left: {}",
                          names ? fmt::format("{} cannot be opened: {}", printable(parent.string()),
                                              std::strerror(errno))
                                : names.error()));
    return;
  }
  for (const auto& name : *names) {
    struct stat status {};
    // Another user's, whatever its name, was never an installation of ours: it stays.
    if (!name.starts_with(prefix) ||
        ::fstatat(at.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        status.st_uid != ::geteuid()) {
      continue;
    }
    if (auto removed = remove_tree_at(at.get(), name, (parent / name).string()); !removed) {
      log_error(
          fmt::format("could not remove what an earlier installation left: {}", removed.error()));
    }
  }
}

}  // namespace quorbit::updater
