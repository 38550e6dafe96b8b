#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "updater/feed/minisign.hpp"
#include "updater/feed/semver.hpp"
#include "updater/feed/update_feed.hpp"

namespace quorbit::updater {

// The update feed on the update host, and the installed application directory: the one that
// holds the running program.
class FeedUpdater final : public UpdateFeed {
 public:
  // The proxy to use for a URL, if any (the desktop's settings).
  using ProxyLookup = std::function<std::optional<std::string>(const std::string& url)>;

  // `channel` is this build's channel word: only packages released for it and this machine are
  // accepted.
  FeedUpdater(PublicKey key, std::vector<std::string> endpoints, std::string channel,
              SemVer running, std::filesystem::path program, ProxyLookup proxy_for);

  std::expected<std::optional<Update>, std::string> check() override;
  std::expected<Bytes, std::string> download(const Update& update) override;
  std::expected<void, std::string> install(const Update& update, const Bytes& package) override;
  void stop_transfers() override { ++stops_; }
  void resume_transfers() override { --stops_; }

 private:
  // The signature by the update key, and its signed comment naming this very release.
  std::expected<void, std::string> verify(const Update& update, const Bytes& package) const;

  PublicKey key_;
  std::vector<std::string> endpoints_;
  std::string channel_;
  SemVer running_;
  std::filesystem::path program_;
  ProxyLookup proxy_for_;
  std::atomic<int> stops_{0};
};

}  // namespace quorbit::updater
