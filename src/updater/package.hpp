#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quorbit::updater {

// Reads every entry of a tar.gz package before anything is written: the paths stay inside the
// tree (no absolute path, no ".." step, links pointing inside only), entries are plain files,
// directories and links, nothing is setuid or setgid, and the program itself is there as an
// executable file.
std::expected<void, std::string> check_package(std::span<const unsigned char> package,
                                               std::string_view program_name);

// Unpacks the checked package into a sibling of the installed directory and swaps the two in one
// rename, then removes the old tree. Until the swap the installed directory is untouched, and a
// process killed at any moment leaves either the old or the new tree at its path, whole.
std::expected<void, std::string> install_package(std::span<const unsigned char> package,
                                                 const std::filesystem::path& install_dir,
                                                 std::string_view program_name);

}  // namespace quorbit::updater
