/*
 * Checks how parse_semver and compare work together: a chain of versions in rising order, build
 * metadata that must not count, and texts that must not parse. The limits of the numbers are
 * covered too: 18446744073709551615, the largest 64-bit value, is accepted, and a number of twenty
 * nines is refused.
 */
#include "updater/feed/semver.hpp"

#include <gtest/gtest.h>

namespace quorbit::updater {
namespace {

TEST(SemanticVersions, AreOrderedByPrecedence) {
  // Each version is lower than the next (the semver.org example chain, and more).
  const char* ascending[] = {
      "0.9.9",
      "1.0.0-0",
      "1.0.0-1",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.2.0",
      "1.10.0",
      "2.0.3-rc.1",
      "2.0.3",
      "2.0.10",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  // The 21 versions give 20 neighbouring pairs, each compared both ways, so a compare that answers
  // "less" to everything fails. The step from 1.0.0-2 to 1.0.0-10 tells numeric order from text
  // order.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_semver(ascending[i]);
    const auto higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(compare(*lower, *higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare(*higher, *lower) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemanticVersions, BuildMetadataTakesNoPartInPrecedence) {
  EXPECT_TRUE(compare(*parse_semver("2.1.0+linux.7"), *parse_semver("2.1.0")) == 0);
  EXPECT_TRUE(compare(*parse_semver("2.1.0-rc.1+a"), *parse_semver("2.1.0-rc.1+b")) == 0);
}

TEST(SemanticVersions, MalformedTextIsRefused) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03",
                           "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", " 1.2.3",
                           "1.2.3 ", "-1.2.3", "1.2.x", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quorbit::updater
