/*
 * Reads the kernel's link to the running executable and returns its target, or the system's reason
 * when that fails.
 */
#include "updater/schedule/running_program.hpp"

#include <fmt/format.h>

namespace quorbit::updater {

std::expected<std::filesystem::path, std::string> running_program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::unexpected(fmt::format("cannot find the running program: {}", error.message()));
  }
  return path;
}

}  // namespace quorbit::updater
