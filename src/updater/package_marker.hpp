#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::updater {

// The file at the root of every release package that says the folder it is unpacked into is a
// self-updating installation of its own: only such a folder is ever replaced by an update.
inline constexpr std::string_view PACKAGE_MARKER_NAME = "quorbit-package.json";

// The word the release tool puts in the marker and in each signature's trusted comment.
inline constexpr std::string_view RELEASE_PRODUCT = "quorbit-desktop";

// A marker is a few hundred bytes; a larger one is not ours.
inline constexpr std::size_t PACKAGE_MARKER_LIMIT = 64 * 1024;

// What the marker says: the package's version and the names at the package's root, so that a
// folder holding anything else is known to be shared with other files.
struct PackageMarker {
  std::string version;
  std::vector<std::string> entries;
};

// The marker's text: {"package": "quorbit-desktop", "version": "<semver>", "entries": [names]}.
std::expected<PackageMarker, std::string> parse_package_marker(std::string_view text);

}  // namespace quorbit::updater
