/*
 * Parses literal manifest texts for a named platform and checks either the fields that come out or
 * the reason for the refusal. One test reads a whole manifest with two platforms, the other walks
 * a table of damaged ones. The platform is passed as a string each time, so the results do not
 * depend on the machine that runs the tests.
 */
#include "updater/feed/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorbit::updater {
namespace {

TEST(Manifest, GivesTheVersionAndThisPlatformsPackage) {
  // The two platforms have different values: a parser that took the first one would give x.tar.gz
  // and s1 and fail the last two checks.
  const auto update = parse_manifest(R"({
    "version": "2.1.0-rc.1", "pub_date": "2026-12-16T18:00:00Z", "notes": "Faster lists",
    "platforms": {
      "linux-x86_64": {"url": "https://updates.quorbit.io/desktop/beta/x.tar.gz", "signature": "s1"},
      "linux-aarch64": {"url": "https://updates.quorbit.io/desktop/beta/a.tar.gz", "signature": "s2"}
    }})",
                                     "linux-aarch64");
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->version, "2.1.0-rc.1");
  EXPECT_EQ(update->pub_date, "2026-12-16T18:00:00Z");
  EXPECT_EQ(update->notes, "Faster lists");
  EXPECT_EQ(update->package_url, "https://updates.quorbit.io/desktop/beta/a.tar.gz");
  EXPECT_EQ(update->signature, "s2");
}

TEST(Manifest, MalformedManifestsAreRefusedWithTheReason) {
  // Valid by itself and shared by the rows that damage another member, so that member is the one
  // fault in the text.
  const std::string platforms =
      R"("platforms": {"linux-x86_64": {"url": "https://u/p.tar.gz", "signature": "s"}})";
  const std::pair<std::string, const char*> cases[] = {
      {"not json", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {"{" + platforms + "}", "has no \"version\""},
      {R"({"version": 2, )" + platforms + "}", "\"version\" is not a string"},
      {R"({"version": "v2.1", )" + platforms + "}", "not a semantic version"},
      {R"({"version": "2.1.0", "notes": [], )" + platforms + "}", "\"notes\" is not a string"},
      {R"({"version": "2.1.0"})", "no \"platforms\" object"},
      {R"({"version": "2.1.0", "platforms": {"linux-aarch64": {}}})",
       "no package for linux-x86_64"},
      {R"({"version": "2.1.0", "platforms": {"linux-x86_64": {"url": "https://u/p"}}})",
       "has no \"signature\""},
      {R"({"version": "2.1.0", "platforms": {"linux-x86_64": {"url": "http://u/p", "signature": "s"}}})",
       "not an https URL"},
  };
  for (const auto& [text, reason] : cases) {
    const auto update = parse_manifest(text, "linux-x86_64");
    ASSERT_FALSE(update) << text;
    EXPECT_NE(update.error().find(reason), std::string::npos) << text << ": " << update.error();
  }
}

}  // namespace
}  // namespace quorbit::updater
