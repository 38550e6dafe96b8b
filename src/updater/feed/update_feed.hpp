#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updater/feed/bytes.hpp"

namespace quorbit::updater {

// A newer version as the feed describes it, with what it takes to fetch and check its package.
struct Update {
  std::string version;
  std::string pub_date;
  std::string notes;
  std::string package_url;
  std::string signature;  // the minisign signature file's text
};

// What a check or a download fails with when stop_transfers ended it: no fault of the host's or the
// network's.
inline constexpr std::string_view TRANSFER_STOPPED = "stopped for an installation";

// The updater facility: the signed feed and the installed application it updates.
class UpdateFeed {
 public:
  virtual ~UpdateFeed() = default;
  // A version newer than the running one, or none when this one is the newest.
  virtual std::expected<std::optional<Update>, std::string> check() = 0;
  // The package's bytes, once their signature has been checked.
  virtual std::expected<Bytes, std::string> download(const Update& update) = 0;
  // Checks the signature again and puts the package in place of the installed application.
  virtual std::expected<void, std::string> install(const Update& update, const Bytes& package) = 0;
  // Ends the transfers under way at once, and fails those that start, until resume_transfers has
  // been called as often: an installation is about to end the program, which must not wait on the
  // network. May be called from any thread, also while a check or a download runs.
  virtual void stop_transfers() = 0;
  virtual void resume_transfers() = 0;
};

}  // namespace quorbit::updater
