/*
 * Asks the endpoints for a manifest, downloads the package it names and hands that package to the
 * installer. The package is verified after the download and again before it is unpacked, so an
 * installation does not rely on how the bytes were kept in between. Each transfer is given the
 * address of the same atomic stop counter, which another thread can raise while the transfer runs.
 */
#include "updater/schedule/feed_updater.hpp"

#include <fmt/format.h>

#include "updater/feed/manifest.hpp"
#include "updater/feed/signature.hpp"
#include "updater/feed/transfer.hpp"
#include "updater/installation/package.hpp"
#include "updater/installation/release_comment.hpp"

namespace quorbit::updater {

FeedUpdater::FeedUpdater(PublicKey key, std::vector<std::string> endpoints, std::string channel,
                         SemVer running, std::filesystem::path program, ProxyLookup proxy_for)
    : key_(key),
      endpoints_(std::move(endpoints)),
      channel_(std::move(channel)),
      running_(std::move(running)),
      program_(std::move(program)),
      proxy_for_(std::move(proxy_for)) {}

std::expected<std::optional<Update>, std::string> FeedUpdater::check() {
  // Endpoints are tried in order; the first one that gives a usable manifest decides.
  std::string failure = "no endpoint";
  for (const auto& endpoint : endpoints_) {
    auto body = fetch(endpoint, TransferSettings{.max_bytes = MANIFEST_LIMIT,
                                                 .proxy = proxy_for_(endpoint),
                                                 .deadline = MANIFEST_DEADLINE,
                                                 .stops = &stops_});
    if (!body) {
      // Only the latest failure is kept, and it is reported only when no endpoint gives a usable
      // manifest.
      failure = body.error();
      continue;
    }
    auto update =
        parse_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
                       current_platform());
    if (!update) {
      failure = fmt::format("{}: {}", endpoint, update.error());
      continue;
    }
    // A usable manifest ends the search even when it offers nothing newer. An equal version counts
    // as up to date: 1.4.0 offered to a running 1.4.0 compares as 0 and gives no update.
    if (compare(*parse_semver(update->version), running_) <= 0) {
      return std::nullopt;
    }
    return std::optional<Update>(std::move(*update));
  }
  return std::unexpected(failure);
}

std::expected<void, std::string> FeedUpdater::verify(const Update& update,
                                                     const Bytes& package) const {
  // The comment is compared only once the signature over the package has been accepted.
  const auto comment = verify_signature(key_, update.signature, package);
  if (!comment) {
    return std::unexpected(comment.error());
  }
  return check_release_comment(*comment, update.version, update.package_url,
                               ReleaseTarget{channel_, current_platform()});
}

std::expected<Bytes, std::string> FeedUpdater::download(const Update& update) {
  auto package = fetch(update.package_url,
                       TransferSettings{.max_bytes = PACKAGE_LIMIT,
                                        .proxy = proxy_for_(update.package_url),
                                        .floor_bytes_per_second = PACKAGE_FLOOR_BYTES_PER_SECOND,
                                        .stops = &stops_});
  if (!package) {
    return package;
  }
  // Bytes that fail the check are dropped here, so a caller only ever receives a verified package.
  if (auto verified = verify(update, *package); !verified) {
    return std::unexpected(verified.error());
  }
  return package;
}

std::expected<void, std::string> FeedUpdater::install(const Update& update, const Bytes& package) {
  if (auto verified = verify(update, package); !verified) {
    return std::unexpected(verified.error());
  }
  // The folder holding the program is what gets replaced: for a program at /opt/q/app that is
  // /opt/q, and the package is installed with "app" as its program name.
  return install_package(package, program_.parent_path(), program_.filename().string(),
                         update.version);
}

}  // namespace quorbit::updater
