#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "updater/bytes.hpp"

namespace quorbit::updater {

struct TransferSettings {
  std::size_t max_bytes;
  // The desktop's proxy for the URL; without one, the proxy environment variables apply
  // (https_proxy, all_proxy, no_proxy).
  std::optional<std::string> proxy{};
  std::chrono::seconds connect_timeout{30};
  // A transfer that moves less than one byte a second for this long is given up.
  std::chrono::seconds stall_timeout{60};
};

constexpr std::size_t MANIFEST_LIMIT = std::size_t{1} << 20;
constexpr std::size_t PACKAGE_LIMIT = std::size_t{512} << 20;

// GETs an https URL, following redirects to https URLs only, and gives the body of a 200 answer.
std::expected<Bytes, std::string> fetch(const std::string& url, const TransferSettings& settings);

}  // namespace quorbit::updater
