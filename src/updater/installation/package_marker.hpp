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

// The marker lists every path of the package: 100,000 entries at most, each a short path.
inline constexpr std::size_t PACKAGE_MARKER_LIMIT = 16 * 1024 * 1024;

// The marker's "format" since it lists every path of the package rather than the names at its
// root only.
inline constexpr int PACKAGE_MARKER_FORMAT = 2;

// What the marker says: the package's version and every path the package brings ("lib",
// "lib/libx.so", the marker itself), so that a file anywhere in the folder that the package did
// not bring is known to be someone else's.
struct PackageMarker {
  std::string version;
  std::vector<std::string> entries;
};

// The marker's text: {"package": "quorbit-desktop", "format": 2, "version": "<semver>",
// "entries": [paths]}. An older marker, without "format", listed the root's names only: it cannot
// tell a user's file inside lib/ from the package's own, so it is refused with that reason.
std::expected<PackageMarker, std::string> parse_package_marker(std::string_view text);

}  // namespace quorbit::updater
