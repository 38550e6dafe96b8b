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

// What a package is built for: the channel word ("beta" or "prod") and the platform
// ("linux-x86_64").
struct ReleaseTarget {
  std::string_view channel;
  std::string_view platform;
};

// The name the release tool gives a package:
// "quorbit-desktop-<version>-<channel>-<platform>.tar.gz".
std::string release_file_name(std::string_view version, const ReleaseTarget& target);

// The manifest's version and its platform entries are not signed; the trusted comment is. A
// package is accepted only when its signed comment names exactly the version offered and the file
// served, and that file is the one released for this build's channel and platform: a genuinely
// signed older release replayed under a newer version number, another machine's package served
// under this machine's entry, or a beta package offered to a production build are all refused.
std::expected<void, std::string> check_release_comment(std::string_view signed_comment,
                                                       std::string_view version,
                                                       std::string_view package_url,
                                                       const ReleaseTarget& target);

}  // namespace quorbit::updater
