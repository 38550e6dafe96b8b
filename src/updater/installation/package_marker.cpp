/*
 * Turns a marker's JSON text into its version and path list, stopping at the first failed check
 * with a phrase that check_package puts after its own "is damaged:".
 */
#include "updater/installation/package_marker.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "updater/feed/semver.hpp"

namespace quorbit::updater {

std::expected<PackageMarker, std::string> parse_package_marker(std::string_view text) {
  if (text.size() > PACKAGE_MARKER_LIMIT) {
    return std::unexpected(fmt::format("it is larger than {} bytes", PACKAGE_MARKER_LIMIT));
  }
  // With exceptions turned off, malformed text yields a discarded value, which the object test
  // refuses just as it refuses a valid "[]".
  const auto marker = nlohmann::json::parse(text, nullptr, false);
  if (!marker.is_object()) {
    return std::unexpected("it is not a JSON object");
  }
  const auto package = marker.find("package");
  if (package == marker.end() || *package != RELEASE_PRODUCT) {
    return std::unexpected(fmt::format("it does not name the package \"{}\"", RELEASE_PRODUCT));
  }
  const auto format = marker.find("format");
  if (format == marker.end()) {
    return std::unexpected(
        "it lists only the names at the folder's root (an older release tool made it), so files "
        "added inside its folders cannot be told from the package's own");
  }
  if (*format != PACKAGE_MARKER_FORMAT) {
    return std::unexpected(fmt::format("its \"format\" is not {}", PACKAGE_MARKER_FORMAT));
  }
  const auto version = marker.find("version");
  // The type test comes first because get would throw on a number. install_package dereferences
  // parse_semver of this version unchecked, so nothing unparsable may pass.
  if (version == marker.end() || !version->is_string() ||
      !parse_semver(version->get<std::string>())) {
    return std::unexpected("its \"version\" is not a semantic version");
  }
  const auto entries = marker.find("entries");
  if (entries == marker.end() || !entries->is_array()) {
    return std::unexpected("it has no \"entries\" list");
  }
  PackageMarker parsed{version->get<std::string>(), {}};
  // Order and duplicates are kept: check_marker_entries finds a repeated path by comparing this
  // list's size with that of a set made from it.
  for (const auto& entry : *entries) {
    if (!entry.is_string()) {
      return std::unexpected("its \"entries\" list holds something other than names");
    }
    parsed.entries.push_back(entry.get<std::string>());
  }
  return parsed;
}

}  // namespace quorbit::updater
