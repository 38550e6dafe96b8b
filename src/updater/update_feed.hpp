#pragma once

#include <expected>
#include <optional>
#include <string>

#include "updater/bytes.hpp"

namespace quorbit::updater {

// A newer version as the feed describes it, with what it takes to fetch and check its package.
struct Update {
  std::string version;
  std::string pub_date;
  std::string notes;
  std::string package_url;
  std::string signature;  // the minisign signature file's text
};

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
};

}  // namespace quorbit::updater
