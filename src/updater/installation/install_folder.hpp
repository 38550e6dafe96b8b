#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "updater/installation/package_marker.hpp"

namespace quorbit::updater {

// Whether an update may replace `folder`, the one that holds the running program: one of our
// packages made it (its marker is there, and nothing anywhere in the folder that the package did
// not bring), this user can write it and its parent, no other user can write the parent, the swap
// can work there (the folder is no mount point, lies on no overlay, and its parent lets two folders
// be exchanged), and the installation lock has a runtime folder of this user's alone. Walks the
// whole folder: never on the main thread. Gives the installed package's marker, or the reason in
// words that follow the folder's name.
std::expected<PackageMarker, std::string> check_install_folder(const std::filesystem::path& folder);

// How long an installation waits for another one into the same folder before it gives up.
inline constexpr std::chrono::seconds INSTALL_LOCK_DEADLINE{30};

// The one installation into a folder at a time, across threads and processes: a lock file in this
// user's private runtime folder, named after the device and inode of the folder's parent, which
// stays where it is while the folder itself is swapped. No other user can open it, so none can
// hold an installation (or a quit) up. Released when the object goes.
class InstallLock {
 public:
  // Waits while another installation holds it, at most `deadline`.
  static std::expected<InstallLock, std::string> wait_for(
      const std::filesystem::path& folder,
      std::chrono::milliseconds deadline = INSTALL_LOCK_DEADLINE);
  // Gives nothing when another installation holds it.
  static std::expected<InstallLock, std::string> try_take(const std::filesystem::path& folder);

  InstallLock(InstallLock&& other) noexcept;
  InstallLock& operator=(InstallLock&&) = delete;
  InstallLock(const InstallLock&) = delete;
  ~InstallLock();

 private:
  explicit InstallLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

// The name that every staging folder of an installation into `folder` starts with, beside it.
std::string staging_prefix(const std::filesystem::path& folder);

// Off the main thread, at start: staging folders left by an installation that was killed before it
// could remove its own: this user's alone, and none in a parent that others may write. Skipped
// while another copy of the program is installing; what cannot be removed is named on standard
// error.
void remove_staging_leftovers(const std::filesystem::path& folder);

}  // namespace quorbit::updater
