#include "updater/install_folder.hpp"

#include <dirent.h>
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

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

std::expected<std::string, std::string> read_marker(const fs::path& folder) {
  const fs::path path = folder / PACKAGE_MARKER_NAME;
  // Not through a link, and never blocking on a FIFO put in its place.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    // ELOOP is how O_NOFOLLOW reports that the last part of the path is a link.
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
  // The open descriptor is examined, not the path, so the type and size belong to the very file
  // that is read below even if the name is replaced meanwhile. A FIFO, which O_NONBLOCK lets open
  // at once, is refused here.
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    failure = fmt::format("its {} is not a plain file", PACKAGE_MARKER_NAME);
  } else if (static_cast<std::size_t>(status.st_size) > PACKAGE_MARKER_LIMIT) {
    failure =
        fmt::format("its {} is larger than {} bytes", PACKAGE_MARKER_NAME, PACKAGE_MARKER_LIMIT);
  } else {
    // The limit was tested first, so this allocation is bounded. If the file shrank after fstat,
    // the read gives fewer bytes and the text is cut to what came.
    text.resize(static_cast<std::size_t>(status.st_size));
    const auto got = ::read(descriptor, text.data(), text.size());
    if (got < 0) {
      failure = fmt::format("its {} cannot be read: {}", PACKAGE_MARKER_NAME, std::strerror(errno));
    } else {
      text.resize(static_cast<std::size_t>(got));
    }
  }
  ::close(descriptor);
  // Failures are collected in a string instead of returned at once, so that every path after the
  // open passes the one close above.
  if (!failure.empty()) {
    return std::unexpected(failure);
  }
  return text;
}

// An empty `what` means the folder under test itself and gives "this user cannot write it: ...";
// otherwise the path is spelled out, as in "this user cannot write its parent /opt: ...".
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
  // The whole list is gathered before it is returned, so remove_tree can delete entries without
  // disturbing an open iteration.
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
  // An empty `relative` stands for the top folder. Paths are built without a leading slash, such
  // as lib/a.so, and must equal the entries in `listed` exactly. Folders count too: with lib/a.so
  // listed but not lib, the walk reports lib before entering it.
  auto names = list_names(relative.empty() ? folder : folder / relative);
  if (!names) {
    return std::unexpected(names.error());
  }
  // Directory order is arbitrary; sorting makes the same folder report the same path each time.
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
      // The first half is an error, the second a path that was found, and both end the walk. Only
      // a success holding nullopt lets the loop go on to the next name.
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

// Opens the lock file but does not lock it; the caller owns the descriptor and must close it.
// Folders with the same parent share one lock, because only the parent goes into the name.
std::expected<int, std::string> open_lock(const fs::path& folder) {
  const fs::path parent = folder.parent_path();
  struct stat status {};
  // stat follows links, so different spellings of the parent path lead to the same device and
  // inode and hence to the same lock. Device 0x801 and inode 0x2a end the name in 801-2a.lock.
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
  // An existing file is reused, and nothing here unlinks it: removing one that is in use would let
  // a second process lock a new file under the same name. O_CLOEXEC matters because a program
  // started meanwhile would otherwise inherit the descriptor and keep the lock after this object
  // is gone.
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
  // A signal may interrupt the call, which says nothing about the lock, so only EINTR is tried
  // again.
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
  // A bind mount from the same file system has the same device number as its parent, so comparing
  // devices alone would miss it. The mask tells whether the kernel reports this attribute at all;
  // where it does not, or statx fails, the device comparison below decides alone.
  const bool mount_root =
      ::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &mount) == 0 &&
      (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  if (mount_root || own.st_dev != parent.st_dev) {
    return std::unexpected(
        "it is a mount point (or a bind mount), which cannot be swapped for another folder");
  }
  struct statfs system {};
  // The trial below cannot replace this test: folders it creates on an overlay are new and lie in
  // the upper layer, so exchanging them can work where renaming the real folder would not. A
  // failing statfs is no refusal; the trial still follows.
  if (::statfs(folder.c_str(), &system) == 0 && system.f_type == OVERLAYFS_SUPER_MAGIC) {
    return std::unexpected(
        "it lies on an overlay file system, where a folder of a lower layer cannot be renamed");
  }
  // For /opt/quorbit this is /opt/.quorbit.update-XXXXXX. mkdtemp needs the six X at the end and
  // overwrites them in place, hence a separate copy for each folder.
  const std::string pattern = (folder.parent_path() / (staging_prefix(folder) + "XXXXXX")).string();
  std::string first = pattern;
  std::string second = pattern;
  if (::mkdtemp(first.data()) == nullptr) {
    return std::unexpected(fmt::format("cannot write beside it: {}", std::strerror(errno)));
  }
  // The error number is saved here because the rmdir calls below may change errno before the
  // message is built.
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

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return descriptor_; }
  void reset() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

std::string removal_error(const std::string& shown, std::string_view reason) {
  return fmt::format("cannot remove {}: {}", printable(shown), reason);
}

// The names in an open folder, read through an open file of their own so the folder's descriptor
// stays where it is.
std::expected<std::vector<std::string>, int> names_at(int folder) {
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) {
    return std::unexpected(errno);
  }
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const int error = errno;
    ::close(copy);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) {
    return std::unexpected(error);
  }
  return names;
}

struct OpenFolder {
  Descriptor descriptor;
  dev_t device;
  ino_t inode;
};

// `name` in `at` as a folder of this user's, never through a link, opened for listing; one its
// owner had made read-only is given back its owner's rights first, since the tree is ours to
// remove.
std::expected<OpenFolder, std::string> open_own_folder(int at, const std::string& name,
                                                       const std::string& shown) {
  // A handle that opens nothing yet: whatever sits at the name now is what is examined, changed
  // and listed, even if the name is swapped for a link meanwhile.
  const Descriptor handle(
      ::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (handle.get() < 0 || ::fstat(handle.get(), &status) != 0) {
    return std::unexpected(removal_error(shown, std::strerror(errno)));
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(removal_error(shown, "it belongs to another user"));
  }
  if ((status.st_mode & S_IRWXU) != S_IRWXU) {
    ::chmod(fmt::format("/proc/self/fd/{}", handle.get()).c_str(),
            (status.st_mode & 07777) | S_IRWXU);
  }
  Descriptor folder(::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return std::unexpected(removal_error(shown, std::strerror(errno)));
  }
  return OpenFolder{std::move(folder), status.st_dev, status.st_ino};
}

// A folder on the way down, and what is left in it to remove.
struct Level {
  dev_t device;
  ino_t inode;
  std::string name;   // in the folder above
  std::string shown;  // its whole path, for a message
  std::vector<std::string> names;
  std::size_t next = 0;
  bool kept = false;  // something in it stays, so it stays too
};

// Removes `name` in the folder `at` with everything beneath it, walking by descriptor and never
// through a link, so a folder swapped for a link while the walk runs leads nowhere outside the
// tree; a tree deeper than a path may be long goes too. Only this user's entries are removed: what
// belongs to another user stays, with the folders that hold it. Gives the first thing that could
// not go.
std::expected<void, std::string> remove_entry(int at, const std::string& name,
                                              const std::string& shown) {
  struct stat status {};
  if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return {};
    }
    return std::unexpected(removal_error(shown, std::strerror(errno)));
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(removal_error(shown, "it belongs to another user"));
  }
  if (!S_ISDIR(status.st_mode)) {
    if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(removal_error(shown, std::strerror(errno)));
    }
    return {};
  }
  auto top = open_own_folder(at, name, shown);
  if (!top) {
    return std::unexpected(top.error());
  }
  std::optional<std::string> failure;
  const auto fail = [&failure](std::string message) {
    if (!failure) {
      failure = std::move(message);
    }
  };
  // One folder is open at a time, so no depth runs out of descriptors; the way back up is "..",
  // checked against the folder the walk came from.
  Descriptor current;
  std::vector<Level> levels;
  const auto enter = [&](OpenFolder& folder, const std::string& entered, const std::string& path) {
    Level level{folder.device, folder.inode, entered, path, {}};
    if (auto names = names_at(folder.descriptor.get())) {
      level.names = std::move(*names);
    } else {
      fail(removal_error(path, std::strerror(names.error())));
      level.kept = true;
    }
    current = std::move(folder.descriptor);
    levels.push_back(std::move(level));
  };
  enter(*top, name, shown);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.names.size()) {
      const std::string child = level.names[level.next++];
      const std::string child_shown = level.shown + '/' + child;
      struct stat child_status {};
      if (::fstatat(current.get(), child.c_str(), &child_status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
          fail(removal_error(child_shown, std::strerror(errno)));
          level.kept = true;
        }
      } else if (child_status.st_uid != ::geteuid()) {
        fail(removal_error(child_shown, "it belongs to another user"));
        level.kept = true;
      } else if (!S_ISDIR(child_status.st_mode)) {
        if (::unlinkat(current.get(), child.c_str(), 0) != 0 && errno != ENOENT) {
          fail(removal_error(child_shown, std::strerror(errno)));
          level.kept = true;
        }
      } else if (auto opened = open_own_folder(current.get(), child, child_shown); !opened) {
        fail(opened.error());
        level.kept = true;
      } else {
        enter(*opened, child, child_shown);
      }
      continue;
    }
    const Level done = std::move(level);
    levels.pop_back();
    Descriptor above;
    if (!levels.empty()) {
      // A folder moved elsewhere meanwhile would lead up into another tree.
      above = Descriptor(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct stat up {};
      if (above.get() < 0 || ::fstat(above.get(), &up) != 0 || up.st_dev != levels.back().device ||
          up.st_ino != levels.back().inode) {
        fail(removal_error(done.shown, "it was moved while it was being removed"));
        return std::unexpected(*failure);
      }
    }
    current.reset();
    const int holder = levels.empty() ? at : above.get();
    if (!done.kept && ::unlinkat(holder, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      fail(removal_error(done.shown, std::strerror(errno)));
      if (!levels.empty()) {
        levels.back().kept = true;
      }
    } else if (done.kept && !levels.empty()) {
      levels.back().kept = true;
    }
    current = std::move(above);
  }
  if (failure) {
    return std::unexpected(*failure);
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
  // The object takes over the descriptor before the first try, so each return below closes it.
  InstallLock lock(*descriptor);
  // A steady clock keeps the wait right when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const int error = try_lock(*descriptor);
    if (error == 0) {
      return lock;
    }
    if (error != EWOULDBLOCK) {
      return std::unexpected(std::string(std::strerror(error)));
    }
    // The time is tested after a try, so a deadline of zero still gets one attempt. With the pause
    // of 100 ms, the wait can run slightly past the deadline.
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
  // A lock held elsewhere comes back as an error text like any other failure, so callers cannot
  // tell the two apart by type.
  if (const int error = try_lock(*descriptor); error != 0) {
    return std::unexpected(std::string(std::strerror(error)));
  }
  return lock;
}

InstallLock::InstallLock(InstallLock&& other) noexcept : descriptor_(other.descriptor_) {
  // -1 marks the source as empty. Without it, destroying the moved-from object, as on every
  // successful return above, would close the descriptor and drop the lock.
  other.descriptor_ = -1;
}

InstallLock::~InstallLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

std::expected<void, std::string> remove_tree(const fs::path& path) {
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const Descriptor at(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) {
    if (errno == ENOENT) {
      return {};
    }
    return std::unexpected(
        fmt::format("cannot remove {}: {}", printable(path.string()), std::strerror(errno)));
  }
  return remove_entry(at.get(), path.filename().string(), path.string());
}

// /opt/quorbit gives ".quorbit.update-". The path must not end in a slash: filename() would then
// be empty, and parent_path() would give the folder itself instead of its parent.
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
    if (auto removed = remove_entry(at.get(), name, (parent / name).string()); !removed) {
      log_error(
          fmt::format("could not remove what an earlier installation left: {}", removed.error()));
    }
  }
}

}  // namespace quorbit::updater
