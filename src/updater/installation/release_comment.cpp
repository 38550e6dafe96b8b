/*
 * Ties a package to one version, one file name and one build target by rebuilding the expected
 * strings and comparing them whole. The signed comment is compared first, so the file name taken
 * from the URL is known to be the signed one before it is held against the name for this build's
 * target.
 */
#include "updater/installation/release_comment.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "updater/installation/package_marker.hpp"

namespace quorbit::updater {

std::string_view package_file_name(std::string_view package_url) {
  const auto end = package_url.find_first_of("?#");
  // The query goes first, since a slash inside it would mislead the search below.
  const auto path = package_url.substr(0, end);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name; a
  // path ending in a slash gives an empty one.
  return path.substr(path.rfind('/') + 1);
}

std::string release_comment(std::string_view version, std::string_view package_url) {
  return fmt::format("{} {} {}", RELEASE_PRODUCT, version, package_file_name(package_url));
}

std::string release_file_name(std::string_view version, const ReleaseTarget& target) {
  return fmt::format("{}-{}-{}-{}.tar.gz", RELEASE_PRODUCT, version, target.channel,
                     target.platform);
}

std::expected<void, std::string> check_release_comment(std::string_view signed_comment,
                                                       std::string_view version,
                                                       std::string_view package_url,
                                                       const ReleaseTarget& target) {
  const auto file = package_file_name(package_url);
  if (signed_comment != release_comment(version, package_url)) {
    return std::unexpected(fmt::format(
        "the signed trusted comment \"{}\" does not name version {} and file {}, so this is not "
        "the release offered (an older release replayed, or another file)",
        printable(signed_comment), printable(version), printable(file)));
  }
  if (file == release_file_name(version, target)) {
    return {};
  }
  // The signed name says what the package was built for, between the version and the suffix.
  const std::string prefix = fmt::format("{}-{}-", RELEASE_PRODUCT, version);
  std::string_view built_for = "another channel or platform";
  if (file.starts_with(prefix) && file.ends_with(".tar.gz") &&
      file.size() > prefix.size() + std::string_view(".tar.gz").size()) {
    // For quorbit-desktop-1.2.0-beta-linux-x86_64.tar.gz the prefix takes 22 of 46 characters and
    // the suffix 7, leaving the 17 of beta-linux-x86_64.
    built_for = file.substr(prefix.size(), file.size() - prefix.size() - 7);
  }
  return std::unexpected(
      fmt::format("the signed package {} is built for {}, not for this build's {}-{}",
                  printable(file), printable(built_for), target.channel, target.platform));
}

}  // namespace quorbit::updater
