/*
 * Derives an install prefix from the program's path and looks below it for the icon and the
 * desktop entry, so /opt/x/bin/app is searched under /opt/x/share. The overloads without a path
 * resolve the running program first, then call the ones that take it. Nothing is cached: each call
 * asks the file system again.
 */
#include "shell/desktop/installed_icons.hpp"

#include <system_error>

namespace quorbit::shell {

std::optional<std::filesystem::path> installed_icon_folder(const std::filesystem::path& program,
                                                           std::string_view identifier) {
  const auto bin = program.parent_path();
  if (bin.filename() != "bin") {
    return std::nullopt;
  }
  auto icons = bin.parent_path() / "share" / "icons";
  // Every install has the 256-pixel icon, whatever sizes the configuration adds.
  const auto icon = icons / "hicolor" / "256x256" / "apps" / (std::string(identifier) + ".png");
  // With an error_code, a missing or unreadable path gives false instead of an exception.
  std::error_code error;
  if (!std::filesystem::is_regular_file(icon, error)) {
    return std::nullopt;
  }
  return icons;
}

namespace {

std::optional<std::filesystem::path> running_program() {
  std::error_code error;
  // If the file was replaced while running, Linux appends " (deleted)" to the link text; that
  // changes only the last component, so the parent folder still comes out right.
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::nullopt;
  }
  return program;
}

}  // namespace

std::optional<std::filesystem::path> installed_icon_folder(std::string_view identifier) {
  const auto program = running_program();
  return program ? installed_icon_folder(*program, identifier) : std::nullopt;
}

bool installed_desktop_entry(const std::filesystem::path& program, std::string_view identifier) {
  const auto bin = program.parent_path();
  if (bin.filename() != "bin") {
    return false;
  }
  const auto entry =
      bin.parent_path() / "share" / "applications" / (std::string(identifier) + ".desktop");
  std::error_code error;
  return std::filesystem::is_regular_file(entry, error);
}

bool installed_desktop_entry(std::string_view identifier) {
  const auto program = running_program();
  return program && installed_desktop_entry(*program, identifier);
}

}  // namespace quorbit::shell
