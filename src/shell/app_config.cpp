/*
 * Renders a version as one string: 1.2.3 with pre_release "beta" and build "7" gives
 * "1.2.3-beta+7"; empty parts lose their sign too.
 */
#include "shell/app_config.hpp"

#include <fmt/format.h>

namespace quorbit::shell {

std::string format_version(const Version& version) {
  std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  if (!version.pre_release.empty()) {
    text += '-';
    text += version.pre_release;
  }
  if (!version.build.empty()) {
    text += '+';
    text += version.build;
  }
  return text;
}

}  // namespace quorbit::shell
