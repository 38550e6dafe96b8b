#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "updater/package_marker.hpp"

namespace quorbit::updater {

// Whether an update may replace `folder`, the one that holds the running program: one of our
// packages made it (its marker is there, and the folder holds nothing else at its root), and this
// user can write it and its parent, where the swap takes place. Gives the installed package's
// marker, or the reason in words that follow the folder's name.
std::expected<PackageMarker, std::string> check_install_folder(const std::filesystem::path& folder);

// The one installation into a folder at a time, across threads and processes: a lock on the
// folder's parent, which stays where it is while the folder itself is swapped. Released when the
// object goes.
class InstallLock {
 public:
  // Waits while another installation holds it.
  static std::expected<InstallLock, std::string> wait_for(const std::filesystem::path& folder);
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

// At start: staging folders left by an installation that was killed before it could remove its
// own. Skipped while another copy of the program is installing.
void remove_staging_leftovers(const std::filesystem::path& folder);

}  // namespace quorbit::updater
