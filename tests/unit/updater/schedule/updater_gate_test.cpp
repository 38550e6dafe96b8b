/*
 * Pins down when updates are switched on, given the public key, the JSON section with the
 * endpoints, the application's identifier and the host. A table of cases goes through decide_gate,
 * and the variant it returns is compared by index with the expected outcome; for refused endpoints
 * the printed list is compared too. A separate test checks that an accepted decision carries the
 * parsed key and the endpoints.
 */
#include <gtest/gtest.h>

#include <string>

#include "updater/schedule/gate.hpp"

namespace quorbit::updater {
namespace {

// A key made by minisign itself: the base64 text of its public key file.
constexpr const char* KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREREOURDODRFNEQwODdCNwpSV1MzaDlEa2hOel"
    "ozWEhJUGwzMkdaN2FSS05qc0pOY212MlFOSzI1SlI5MVFmYktxazExYjRSUAo=";
constexpr const char* BETA = "https://updates.quorbit.io/desktop/beta/latest.json";
constexpr const char* PROD = "https://updates.quorbit.io/desktop/prod/latest.json";

// The order has to be that of the alternatives in GateDecision, because outcome_of casts the
// variant's index straight to this type: index 3 becomes on. Adding an alternative in one place
// alone would shift the outcomes.
enum class Outcome { no_key, bad_key, other_channel, on };

Outcome outcome_of(const GateDecision& decision) {
  return static_cast<Outcome>(decision.index());
}

struct GateCase {
  const char* name;
  std::string pubkey;
  std::string section;
  std::string identifier;
  Outcome expected;
  std::string endpoints_text;  // other_channel: the list as the line writes it
};

TEST(UpdateGate, DecidesFromKeyEndpointsAndIdentifier) {
  const std::string one_beta = std::string(R"({"endpoints":[")") + BETA + R"("]})";
  // In these rows an identifier ending in ".beta" selects the beta channel and the others prod, so
  // "beta", "x.Beta" and "x.beta2" refuse a beta endpoint. An endpoint has to start with https,
  // the host, /desktop/ and the channel with its closing slash, compared letter for letter:
  // ".../beta/" passes, ".../beta" does not. One endpoint of the other channel refuses the whole
  // list, entries that are not strings are skipped, and an empty list is refused.
  const GateCase cases[] = {
      {"empty key", "", one_beta, "io.quorbit.desktop.beta", Outcome::no_key, ""},
      {"key that is not base64", "not a key!", one_beta, "io.quorbit.desktop.beta",
       Outcome::bad_key, ""},
      {"base64 that is not a key file", "aGVsbG8K", one_beta, "io.quorbit.desktop.beta",
       Outcome::bad_key, ""},
      {"beta endpoint, beta build", KEY, one_beta, "io.quorbit.desktop.beta", Outcome::on, ""},
      {"no section", KEY, "", "io.quorbit.desktop.beta", Outcome::other_channel, "[]"},
      {"section not an object", KEY, "[1]", "io.quorbit.desktop.beta", Outcome::other_channel,
       "[]"},
      {"endpoints missing", KEY, R"({"pubkey":"x"})", "io.quorbit.desktop.beta",
       Outcome::other_channel, "[]"},
      {"endpoints not an array", KEY, std::string(R"({"endpoints":")") + BETA + "\"}",
       "io.quorbit.desktop.beta", Outcome::other_channel, "[]"},
      {"endpoints empty", KEY, R"({"endpoints":[]})", "io.quorbit.desktop.beta",
       Outcome::other_channel, "[]"},
      {"mixed channels", KEY, std::string(R"({"endpoints":[")") + BETA + R"(",")" + PROD + "\"]}",
       "io.quorbit.desktop.beta", Outcome::other_channel,
       std::string("[\"") + BETA + "\", \"" + PROD + "\"]"},
      {"non-strings skipped", KEY, std::string(R"({"endpoints":[")") + BETA + R"(",7,null,{}]})",
       "io.quorbit.desktop.beta", Outcome::on, ""},
      {"identifier beta is prod", KEY, one_beta, "beta", Outcome::other_channel,
       std::string("[\"") + BETA + "\"]"},
      {"identifier x.Beta is prod", KEY, one_beta, "x.Beta", Outcome::other_channel,
       std::string("[\"") + BETA + "\"]"},
      {"identifier x.beta2 is prod", KEY, one_beta, "x.beta2", Outcome::other_channel,
       std::string("[\"") + BETA + "\"]"},
      {"identifier x.beta is beta", KEY, one_beta, "x.beta", Outcome::on, ""},
      {"prod endpoint, prod build", KEY, std::string(R"({"endpoints":[")") + PROD + "\"]}",
       "io.quorbit.desktop", Outcome::on, ""},
      {"endpoint equal to the prefix", KEY,
       R"({"endpoints":["https://updates.quorbit.io/desktop/beta/"]})", "x.beta", Outcome::on, ""},
      {"endpoint shorter than the prefix", KEY,
       R"({"endpoints":["https://updates.quorbit.io/desktop/beta"]})", "x.beta",
       Outcome::other_channel, R"(["https://updates.quorbit.io/desktop/beta"])"},
      {"letter case differs", KEY,
       R"({"endpoints":["https://Updates.quorbit.io/desktop/beta/latest.json"]})", "x.beta",
       Outcome::other_channel, R"(["https://Updates.quorbit.io/desktop/beta/latest.json"])"},
      {"http", KEY, R"({"endpoints":["http://updates.quorbit.io/desktop/beta/latest.json"]})",
       "x.beta", Outcome::other_channel,
       R"(["http://updates.quorbit.io/desktop/beta/latest.json"])"},
      {"quotes and backslashes escaped", KEY, R"({"endpoints":["a\"b\\c"]})", "x.beta",
       Outcome::other_channel, R"(["a\"b\\c"])"},
  };
  for (const auto& c : cases) {
    const auto decision = decide_gate({c.pubkey, c.section, c.identifier, "updates.quorbit.io"});
    EXPECT_EQ(outcome_of(decision), c.expected) << c.name;
    // A row that should be refused but is not skips this check, having already failed on the
    // outcome above.
    if (const auto* other = std::get_if<gate::OtherChannel>(&decision)) {
      EXPECT_EQ(endpoint_list_text(other->endpoints), c.endpoints_text) << c.name;
    }
  }
}

TEST(UpdateGate, TheKeyOfTheBuildIsTheKeyChecksUse) {
  const auto decision = decide_gate(
      {KEY, std::string(R"({"endpoints":[")") + BETA + "\"]}", "x.beta", "updates.quorbit.io"});
  // std::get throws when the decision holds another alternative, which fails the test before the
  // key is read.
  const auto& on = std::get<gate::On>(decision);
  EXPECT_EQ(key_id_text(on.key.key_id), "DDD9DC84E4D087B7");
  EXPECT_EQ(on.endpoints, std::vector<std::string>{BETA});
}

}  // namespace
}  // namespace quorbit::updater
