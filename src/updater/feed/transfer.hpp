#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "updater/feed/bytes.hpp"

namespace quorbit::updater {

struct TransferSettings {
  std::size_t max_bytes;
  // The desktop's proxy for the URL; without one, the proxy environment variables apply
  // (https_proxy, all_proxy, no_proxy).
  std::optional<std::string> proxy{};
  std::chrono::seconds connect_timeout{30};
  // A transfer that moves less than one byte a second for this long is given up.
  std::chrono::seconds stall_timeout{60};
  // The whole transfer, connection included, ends within this; none for a package, whose time
  // depends on its size.
  std::optional<std::chrono::seconds> deadline{};
  // Past the grace, the bytes received so far, averaged over the time since the start, must reach
  // this rate: a host trickling a few bytes a second never stalls, but cannot hold a check for
  // hours either.
  std::size_t floor_bytes_per_second = 0;
  std::chrono::seconds floor_grace{60};
  // Above zero, the transfer ends at once (it is looked at every few hundred milliseconds at
  // least, a name lookup's wait included) and fails with TRANSFER_STOPPED.
  const std::atomic<int>* stops = nullptr;
};

constexpr std::size_t MANIFEST_LIMIT = std::size_t{1} << 20;
constexpr std::size_t PACKAGE_LIMIT = std::size_t{512} << 20;

// A manifest is a few kilobytes: it comes within this, or the check fails.
constexpr std::chrono::seconds MANIFEST_DEADLINE{30};
// 512 MiB at this rate take under three hours, less than the time between two checks.
constexpr std::size_t PACKAGE_FLOOR_BYTES_PER_SECOND = std::size_t{64} << 10;

// GETs an https URL, following redirects to https URLs only, and gives the body of a 200 answer.
std::expected<Bytes, std::string> fetch(const std::string& url, const TransferSettings& settings);

// Frees what the first fetch set up for all transfers, before the code that holds it is unloaded;
// a later fetch sets it up again. No fetch may be under way.
void end_transfers();

}  // namespace quorbit::updater
