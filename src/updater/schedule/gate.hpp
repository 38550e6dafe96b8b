#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "updater/feed/minisign.hpp"

namespace quorbit::updater {

// The update host's feed root, fixed when the program is built: "https://", the host, "/desktop/".
std::string update_base_url(std::string_view update_host);

// "beta" when the identifier ends in exactly ".beta", else "prod".
std::string_view channel_word(std::string_view identifier);

// The endpoints of the "updater" section as written: its "endpoints" member's string elements,
// in order; every other element is skipped, and a missing or malformed section gives none.
std::vector<std::string> collect_endpoints(std::string_view section_json);

// Written as a diagnostic shows it: ["a", "b"], with backslash escapes.
std::string endpoint_list_text(const std::vector<std::string>& endpoints);

struct GateInput {
  std::string_view pubkey;
  std::string_view section_json;
  std::string_view identifier;
  std::string_view update_host;
};

namespace gate {
struct NoKey {};
struct BadKey {
  std::string reason;
};
struct OtherChannel {
  std::vector<std::string> endpoints;
};
struct On {
  PublicKey key;
  std::vector<std::string> endpoints;
};
}  // namespace gate

using GateDecision = std::variant<gate::NoKey, gate::BadKey, gate::OtherChannel, gate::On>;

// Whether this build may update, decided once per start from what was compiled in.
GateDecision decide_gate(const GateInput& input);

}  // namespace quorbit::updater
