#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorbit::updater {

// The file name that ends a package URL's path (no query, no fragment).
std::string_view package_file_name(std::string_view package_url);

// The trusted comment the release tool signs with every package: "quorbit-desktop <version>
// <file name>".
std::string release_comment(std::string_view version, std::string_view package_url);

// The manifest's version is not signed; the trusted comment is. A package is accepted only when
// its signed comment names exactly the version offered and the file served, so a genuinely signed
// older release replayed under a newer version number is refused.
std::expected<void, std::string> check_release_comment(std::string_view signed_comment,
                                                       std::string_view version,
                                                       std::string_view package_url);

}  // namespace quorbit::updater
