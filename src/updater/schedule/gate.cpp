/*
 * Decides from the build's own settings whether updates are on, and writes the texts that go with
 * that decision. The key is judged before the endpoints, so a build without a key is reported as
 * such whatever its endpoints are. One endpoint outside the host and channel prefix is enough to
 * turn updates off.
 */
#include "updater/schedule/gate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quorbit::updater {

std::string update_base_url(std::string_view update_host) {
  return fmt::format("https://{}/desktop/", update_host);
}

std::string_view channel_word(std::string_view identifier) {
  return identifier.ends_with(".beta") ? "beta" : "prod";
}

std::vector<std::string> collect_endpoints(std::string_view section_json) {
  // The false turns exceptions off: malformed text gives a discarded value, which is no object and
  // so ends as an empty list.
  const auto section = nlohmann::json::parse(section_json, nullptr, false);
  std::vector<std::string> endpoints;
  if (!section.is_object()) {
    return endpoints;
  }
  const auto member = section.find("endpoints");
  if (member == section.end() || !member->is_array()) {
    return endpoints;
  }
  for (const auto& element : *member) {
    if (element.is_string()) {
      endpoints.push_back(element.get<std::string>());
    }
  }
  return endpoints;
}

std::string endpoint_list_text(const std::vector<std::string>& endpoints) {
  std::string text = "[";
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += '"';
    for (const char c : endpoints[i]) {
      switch (c) {
        case '"':
          text += "\\\"";
          break;
        case '\\':
          text += "\\\\";
          break;
        case '\n':
          text += "\\n";
          break;
        case '\r':
          text += "\\r";
          break;
        case '\t':
          text += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            text += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
          } else {
            text += c;
          }
      }
    }
    text += '"';
  }
  return text + "]";
}

GateDecision decide_gate(const GateInput& input) {
  if (input.pubkey.empty()) {
    return gate::NoKey{};
  }
  auto key = parse_public_key(input.pubkey);
  if (!key) {
    return gate::BadKey{key.error()};
  }
  auto endpoints = collect_endpoints(input.section_json);
  // An identifier ending in ".beta" gives a prefix ending in "/desktop/beta/"; the closing slash
  // keeps a sibling folder such as "beta2" from matching.
  const std::string prefix =
      update_base_url(input.update_host) + std::string(channel_word(input.identifier)) + "/";
  const bool all_match = std::all_of(endpoints.begin(), endpoints.end(),
                                     [&](const std::string& e) { return e.starts_with(prefix); });
  // all_of holds for an empty list, so emptiness needs its own test.
  if (endpoints.empty() || !all_match) {
    return gate::OtherChannel{std::move(endpoints)};
  }
  return gate::On{*key, std::move(endpoints)};
}

}  // namespace quorbit::updater
