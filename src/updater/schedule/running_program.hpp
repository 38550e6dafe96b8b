#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quorbit::updater {

// The running program's path, read once at start: after an installation swapped its directory,
// the kernel's link names the old, removed file.
std::expected<std::filesystem::path, std::string> running_program_path();

}  // namespace quorbit::updater
