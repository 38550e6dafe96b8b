/*
 * Turns version text into a SemVer and puts two of them in order of precedence. parse_semver cuts
 * the text from the back: build metadata at the first '+', then the pre-release at the first '-',
 * then the three numbers, so each cut leaves only what the next step has to read. compare relies
 * on what parsing refused: as numeric identifiers carry no leading zeros, it can order them as
 * text, whatever their length. Malformed text gives nullopt.
 */
#include "updater/feed/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quorbit::updater {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value past 64 bits makes from_chars report an error, so "18446744073709551616" is refused
// instead of wrapping. "0" passes, "01" does not.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// An empty text gives one empty part, and "1..2" gives "1", "" and "2", so a stray separator
// reaches the callers' checks as an empty part. The parts are views into the caller's characters
// and must not outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Equal-length digit strings without leading zeros compare like their numbers, and a longer
    // one is the larger number; this holds for numbers beyond 64 bits too.
    if (a.size() != b.size()) {
      return a.size() <=> b.size();
    }
    return a <=> b;
  }
  if (a_number != b_number) {
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Plain character order: upper case sorts before lower case, and "rc10" before "rc2".
  return a <=> b;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // Build metadata must go first because it may hold a '-' itself: in "1.0.0+a-b" the search for a
  // dash would otherwise find a pre-release that is not there.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = split(text.substr(plus + 1), '.');
    if (!std::all_of(build.begin(), build.end(), is_identifier)) {
      return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemVer version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto identifier : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(identifier) ||
          (all_digits(identifier) && identifier.size() > 1 && identifier.front() == '0')) {
        return std::nullopt;
      }
      version.pre_release.emplace_back(identifier);
    }
    text = text.substr(0, dash);
  }
  const auto numbers = split(text, '.');
  if (numbers.size() != 3) {
    return std::nullopt;
  }
  const auto major = parse_number(numbers[0]);
  const auto minor = parse_number(numbers[1]);
  const auto patch = parse_number(numbers[2]);
  if (!major || !minor || !patch) {
    return std::nullopt;
  }
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (const auto order =
          std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0) {
    return order;
  }
  if (a.pre_release.empty() != b.pre_release.empty()) {
    // A release outranks every pre-release of the same numbers.
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0) {
      return order;
    }
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace quorbit::updater
