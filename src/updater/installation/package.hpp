#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "updater/installation/install_folder.hpp"
#include "updater/installation/package_marker.hpp"

namespace quorbit::updater {

// What one package may unpack to: the program with its libraries is a few hundred MiB.
struct PackageLimits {
  std::uint64_t total_bytes = std::uint64_t{2} << 30;
  std::size_t entries = 100'000;
};

// The ELF machine of this build's own programs.
std::uint16_t own_elf_machine();

// Reads every entry of a tar.gz package before anything is written: the paths stay inside the
// tree (no absolute path, no ".." step, nothing beneath a link), every link resolves inside the
// tree when the package's own links are followed, entries are plain files, directories and
// links, each path comes once, nothing is setuid or setgid, the sizes and the number of entries
// stay within the limits, the program itself is there as an executable file, and the package's
// marker is at its root, listing every path the package brings. The program must be built for
// `machine` (an ELF e_machine, 64-bit little-endian): the running program's own, except in the
// release tool's checker, which may check a package of another platform. Gives the marker.
std::expected<PackageMarker, std::string> check_package(std::span<const unsigned char> package,
                                                        std::string_view program_name,
                                                        const PackageLimits& limits = {},
                                                        std::uint16_t machine = own_elf_machine());

// Replaces the folder that one of our packages made with the checked package of `version`, one
// installation at a time: the package is unpacked into a staging folder beside it with safe modes
// (every folder 0755, every file 0644 or 0755), the two are swapped in one rename, then the old
// tree is removed. The package's marker must name `version` and the installed one an older
// version: an installation that would change nothing is a failure, not a success that the next
// check would offer again. Until the swap the folder is untouched, and a process killed at any
// moment leaves either the old or the new tree at its path, whole.
std::expected<void, std::string> install_package(
    std::span<const unsigned char> package, const std::filesystem::path& install_dir,
    std::string_view program_name, std::string_view version, const PackageLimits& limits = {},
    std::chrono::milliseconds lock_deadline = INSTALL_LOCK_DEADLINE);

}  // namespace quorbit::updater
