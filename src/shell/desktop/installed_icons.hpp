#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorbit::shell {

// The icon folder of an installed program: <prefix>/share/icons, when the program runs as
// <prefix>/bin/<name> and that folder's hicolor theme holds the program's icon under its
// identifier. Nothing when it runs from a build folder, which has only the compiled-in icon.
// A prefix outside the desktop's data folders (/opt, an unpacked package) still counts, so the
// caller adds the folder to the icon theme's search path before naming the icon.
std::optional<std::filesystem::path> installed_icon_folder(const std::filesystem::path& program,
                                                           std::string_view identifier);

// The same for the running program, found through /proc/self/exe.
std::optional<std::filesystem::path> installed_icon_folder(std::string_view identifier);

// Whether the program, run as <prefix>/bin/<name>, has its desktop entry installed beside it
// (<prefix>/share/applications/<identifier>.desktop): what a desktop started from that prefix
// knows it by, though the program's own data folders may not name the prefix.
bool installed_desktop_entry(const std::filesystem::path& program, std::string_view identifier);
bool installed_desktop_entry(std::string_view identifier);

}  // namespace quorbit::shell
