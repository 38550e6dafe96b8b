#include "updater/installation/tree_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/diagnostics.hpp"

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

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
// remove. Else the reason.
std::expected<OpenFolder, std::string> open_own_folder(int at, const std::string& name) {
  // A handle that opens nothing yet: whatever sits at the name now is what is examined, changed
  // and listed, even if the name is swapped for a link meanwhile.
  const Descriptor handle(
      ::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (handle.get() < 0 || ::fstat(handle.get(), &status) != 0) {
    return std::unexpected(std::strerror(errno));
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected("it belongs to another user");
  }
  if ((status.st_mode & S_IRWXU) != S_IRWXU) {
    ::chmod(fmt::format("/proc/self/fd/{}", handle.get()).c_str(),
            (status.st_mode & 07777) | S_IRWXU);
  }
  Descriptor folder(::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return std::unexpected(std::strerror(errno));
  }
  return OpenFolder{std::move(folder), status.st_dev, status.st_ino};
}

// A folder on the way down, and what is left in it to remove.
struct Level {
  dev_t device;
  ino_t inode;
  std::string name;  // in the folder above
  std::vector<std::string> names;
  std::size_t next = 0;
  bool kept = false;  // something in it stays, so it stays too
};

}  // namespace

// Removes `name` in the folder `at` with everything beneath it, walking by descriptor and never
// through a link, so a folder swapped for a link while the walk runs leads nowhere outside the
// tree; a tree deeper than a path may be long goes too. Only this user's entries are removed: what
// belongs to another user stays, with the folders that hold it. Gives the first thing that could
// not go.
std::expected<void, std::string> remove_tree_at(int at, const std::string& name,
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
  auto top = open_own_folder(at, name);
  if (!top) {
    return std::unexpected(removal_error(shown, top.error()));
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
  // Made only for a message: a path per entry would cost as much as the tree is deep.
  const auto path_of = [&](std::size_t depth, const std::string* child) {
    std::string path = shown;
    for (std::size_t level = 1; level < depth; ++level) {
      path += '/' + levels[level].name;
    }
    return child != nullptr ? path + '/' + *child : path;
  };
  const auto enter = [&](OpenFolder& folder, const std::string& entered) {
    levels.push_back(Level{folder.device, folder.inode, entered, {}});
    if (auto names = names_at(folder.descriptor.get())) {
      levels.back().names = std::move(*names);
    } else {
      fail(removal_error(path_of(levels.size(), nullptr), std::strerror(names.error())));
      levels.back().kept = true;
    }
    current = std::move(folder.descriptor);
  };
  enter(*top, name);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.names.size()) {
      const std::string child = level.names[level.next++];
      const auto child_shown = [&] { return path_of(levels.size(), &child); };
      struct stat child_status {};
      if (::fstatat(current.get(), child.c_str(), &child_status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
          fail(removal_error(child_shown(), std::strerror(errno)));
          level.kept = true;
        }
      } else if (child_status.st_uid != ::geteuid()) {
        fail(removal_error(child_shown(), "it belongs to another user"));
        level.kept = true;
      } else if (!S_ISDIR(child_status.st_mode)) {
        if (::unlinkat(current.get(), child.c_str(), 0) != 0 && errno != ENOENT) {
          fail(removal_error(child_shown(), std::strerror(errno)));
          level.kept = true;
        }
      } else if (auto opened = open_own_folder(current.get(), child); !opened) {
        fail(removal_error(child_shown(), opened.error()));
        level.kept = true;
      } else {
        enter(*opened, child);
      }
      continue;
    }
    const Level done = std::move(level);
    levels.pop_back();
    const auto done_shown = [&] {
      return levels.empty() ? shown : path_of(levels.size(), &done.name);
    };
    Descriptor above;
    if (!levels.empty()) {
      // A folder moved elsewhere meanwhile would lead up into another tree.
      above = Descriptor(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct stat up {};
      if (above.get() < 0 || ::fstat(above.get(), &up) != 0 || up.st_dev != levels.back().device ||
          up.st_ino != levels.back().inode) {
        fail(removal_error(done_shown(), "it was moved while it was being removed"));
        return std::unexpected(*failure);
      }
    }
    current.reset();
    const int holder = levels.empty() ? at : above.get();
    if (!done.kept && ::unlinkat(holder, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      fail(removal_error(done_shown(), std::strerror(errno)));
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
  return remove_tree_at(at.get(), path.filename().string(), path.string());
}

}  // namespace quorbit::updater
