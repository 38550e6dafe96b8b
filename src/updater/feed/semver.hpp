#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::updater {

// A semantic version (semver.org 2.0.0). Build metadata is kept out: it takes no part in
// precedence.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
};

// Strict form: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, then a pre-release sorts before its release; pre-release
// identifiers compare numerically when both are numbers, numbers before letters, and a longer
// list wins when one is a prefix of the other.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace quorbit::updater
