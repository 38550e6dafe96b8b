/*
 * Builds the text that a package's signed comment must equal and compares the two whole, so a
 * difference in the version, the file name or even the spacing is enough to refuse the package.
 */
#include "updater/release_comment.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "updater/package_marker.hpp"

namespace quorbit::updater {

std::string_view package_file_name(std::string_view package_url) {
  const auto end = package_url.find_first_of("?#");
  // The query goes first, as a slash inside it would otherwise count as the last one:
  // "a/p.tar.gz?x=1/2" gives "p.tar.gz".
  const auto path = package_url.substr(0, end);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  return path.substr(path.rfind('/') + 1);
}

std::string release_comment(std::string_view version, std::string_view package_url) {
  return fmt::format("{} {} {}", RELEASE_PRODUCT, version, package_file_name(package_url));
}

std::expected<void, std::string> check_release_comment(std::string_view signed_comment,
                                                       std::string_view version,
                                                       std::string_view package_url) {
  if (signed_comment == release_comment(version, package_url)) {
    return {};
  }
  return std::unexpected(fmt::format(
      "the signed trusted comment \"{}\" does not name version {} and file {}, so this is not the "
      "release offered (an older release replayed, or another file)",
      printable(signed_comment), printable(version), printable(package_file_name(package_url))));
}

}  // namespace quorbit::updater
