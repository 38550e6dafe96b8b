// Runs the web-platform-tests URL vectors through the parser. Every case is checked; a case that
// cannot pass for a known reason is listed in known_idna_differences.hpp with that reason, and is
// checked to still fail, so the list never outlives its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "known_idna_differences.hpp"
#include "url/url.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorbit::url::parse;
using quorbit::url::Url;

using quorbit::url::testing::KnownDifference;

// The input has to match exactly. The pointer leads into the caller's list, and null means that
// the case is not excused.
const KnownDifference* find_known_difference(std::span<const KnownDifference> differences,
                                             std::string_view input) {
  for (const auto& difference : differences) {
    if (difference.input == input) {
      return &difference;
    }
  }
  return nullptr;
}

bool is_surrogate_escape(std::string_view text, std::size_t at, unsigned low, unsigned high) {
  // substr throws if at lies past the end. The caller keeps within that: i is below the size, and
  // i + 6 is tried only after a whole escape was found at i, so it is at most the size.
  if (text.substr(at, 2) != "\\u" || at + 6 > text.size()) {
    return false;
  }
  const unsigned value = std::stoul(std::string(text.substr(at + 2, 4)), nullptr, 16);
  return value >= low && value <= high;
}

// A browser turns a lone surrogate in a URL string into U+FFFD before parsing it, and the JSON
// reader refuses lone surrogates, so they become U+FFFD here.
std::string replace_lone_surrogates(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      result += text[i++];
      continue;
    }
    // A high surrogate directly followed by a low one is a real pair, and its 12 characters are
    // kept. This has to be tried first, or the test for a lone surrogate below would replace both
    // halves of the pair.
    if (is_surrogate_escape(text, i, 0xD800, 0xDBFF) &&
        is_surrogate_escape(text, i + 6, 0xDC00, 0xDFFF)) {
      result.append(text, i, 12);
      i += 12;
    } else if (is_surrogate_escape(text, i, 0xD800, 0xDFFF)) {
      // One six-character escape replaces another, so the text keeps its length.
      result += "\\uFFFD";
      i += 6;
    } else {
      // A backslash is copied together with the character after it. In an escaped backslash
      // followed by uD800, the second backslash is therefore not taken for the start of an escape.
      result.append(text, i, 2);
      i += 2;
    }
  }
  return result;
}

std::optional<json> load(std::string_view file_name) {
  const fs::path path = fs::path(QUORBIT_URL_TESTDATA_DIR) / file_name;
  std::ifstream stream(path);
  // Only a file that cannot be opened counts as absent. Damaged JSON makes the parser throw, so it
  // fails the test instead of skipping it.
  if (!stream) {
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return json::parse(replace_lone_surrogates(text));
}

// This has to be a macro, because GTEST_SKIP returns from the function it stands in and the
// variable must be declared in the test itself. The variable is an optional, so the tests read it
// through a dereference.
#define LOAD_OR_SKIP(variable, file_name)                                                    \
  const auto variable = load(file_name);                                                     \
  if (!variable) {                                                                           \
    GTEST_SKIP() << "The URL conformance data is absent (" << QUORBIT_URL_TESTDATA_DIR "/"   \
                 << (file_name) << " cannot be read), so this conformance test is skipped."; \
  }

// The differences between what the parser gives and what the case expects, one per line.
std::string differences(const std::optional<Url>& url, const json& expected) {
  // A case without the failure key is expected to parse.
  if (expected.value("failure", false)) {
    return url ? "parsed as " + std::string(url->href()) + ", expected failure\n" : "";
  }
  if (!url) {
    return "failed, expected " + expected.at("href").get<std::string>() + "\n";
  }
  std::string report;
  const auto check = [&](const char* getter, const std::string& actual) {
    // A getter that the case does not mention is not compared.
    if (expected.contains(getter) && expected.at(getter).get<std::string>() != actual) {
      report += std::string(getter) + ": got \"" + actual + "\", expected \"" +
                expected.at(getter).get<std::string>() + "\"\n";
    }
  };
  check("href", std::string(url->href()));
  check("protocol", url->protocol());
  check("username", std::string(url->username()));
  check("password", std::string(url->password()));
  // In the test data, host includes the port and hostname does not, so host is compared with
  // host_and_port().
  check("host", url->host_and_port());
  check("hostname", url->hostname());
  check("port", url->port_string());
  check("pathname", url->pathname());
  check("search", url->search());
  check("hash", url->hash());
  check("origin", url->origin());
  return report;
}

std::optional<Url> parse_case(const json& test) {
  if (test.at("base").is_null()) {
    return parse(test.at("input").get<std::string>());
  }
  const auto base = parse(test.at("base").get<std::string>());
  // A base that does not parse makes the whole case a failure, even if the input could stand
  // alone.
  if (!base) {
    return std::nullopt;
  }
  return parse(test.at("input").get<std::string>(), &*base);
}

// Counts the cases that match and the listed ones that still differ. An unlisted case that fails
// is in neither count.
struct Tally {
  int passed = 0;
  int known = 0;
};

// Checks one host case the way the web-platform-tests do: through "https://<input>/x".
void check_host_case(const json& test, std::span<const KnownDifference> differences, Tally& tally) {
  const auto input = test.at("input").get<std::string>();
  const auto url = parse("https://" + input + "/x");
  std::string report;
  if (test.at("output").is_null()) {
    if (url) {
      report = "parsed as " + std::string(url->href()) + ", expected failure";
    }
  } else {
    // The path and the full address are compared as well as the host. An input such as "a/b" would
    // give the host "a" and push the rest into the path.
    const auto output = test.at("output").get<std::string>();
    if (!url) {
      report = "failed, expected host " + output;
    } else if (url->hostname() != output || url->host_and_port() != output ||
               url->pathname() != "/x" || url->href() != "https://" + output + "/x") {
      report = "got " + std::string(url->href()) + ", expected host " + output;
    }
  }
  // The expectation is reversed for a listed input: a match is now the error, which forces the
  // entry to be taken off the list. It is counted as known and not as passed.
  if (const auto* difference = find_known_difference(differences, input)) {
    EXPECT_FALSE(report.empty()) << "passes now, so it is no longer a known difference ("
                                 << difference->reason << "): " << input;
    ++tally.known;
    return;
  }
  EXPECT_TRUE(report.empty()) << "input: " << input << "\n" << report;
  tally.passed += report.empty() ? 1 : 0;
}

TEST(UrlConformance, every_case_of_urltestdata_parses_as_expected) {
  LOAD_OR_SKIP(cases, "urltestdata.json");
  int passed = 0;
  int total = 0;
  for (const auto& test : *cases) {
    // The data array also holds plain strings as remarks between the cases.
    if (!test.is_object()) {
      continue;
    }
    ++total;
    const std::string report = differences(parse_case(test), test);
    // A mismatch does not stop the loop, so one run reports every failing case and the counts
    // cover the whole file.
    EXPECT_TRUE(report.empty()) << "input: " << test.at("input").get<std::string>()
                                << "\nbase: " << test.at("base").dump() << "\n"
                                << report;
    passed += report.empty() ? 1 : 0;
  }
  RecordProperty("passed", passed);
  RecordProperty("total", total);
}

TEST(UrlConformance, every_host_of_toascii_converts_as_expected) {
  LOAD_OR_SKIP(cases, "toascii.json");
  Tally tally;
  for (const auto& test : *cases) {
    if (test.is_object()) {
      // Each data set has its own list, so an input excused here is not thereby excused in the
      // other set.
      check_host_case(test, quorbit::url::testing::kToAsciiDifferences, tally);
    }
  }
  RecordProperty("passed", tally.passed);
  RecordProperty("known_differences", tally.known);
}

TEST(UrlConformance, every_host_of_idna_test_v2_converts_as_expected) {
  LOAD_OR_SKIP(cases, "IdnaTestV2.json");
  Tally tally;
  // With an empty input the address would have three slashes in a row before the x, and x would be
  // read as the host. The object check comes first because a plain string has no input field to
  // look up.
  for (const auto& test : *cases) {
    // An empty host cannot be put in a URL to test it.
    if (test.is_object() && !test.at("input").get<std::string>().empty()) {
      check_host_case(test, quorbit::url::testing::kIdnaTestV2Differences, tally);
    }
  }
  RecordProperty("passed", tally.passed);
  RecordProperty("known_differences", tally.known);
}

}  // namespace
