#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "updater/feed/bytes.hpp"
#include "updater/feed/update_feed.hpp"

namespace quorbit::updater {

struct PendingUpdate {
  Update update;
  Bytes bytes;
};

// At most one downloaded and verified update, waiting to be installed. The lock is held for one
// short step only (copy the version, store, take), never across a download, an installation or
// the restart prompt.
class UpdateState {
 public:
  // The feed is set once, before any thread can see this object; none when updates are off.
  explicit UpdateState(std::shared_ptr<UpdateFeed> feed = nullptr) : feed_(std::move(feed)) {}

  UpdateFeed* feed() const { return feed_.get(); }

  std::optional<std::string> pending_version() const;
  // Replaces whatever was pending; the replaced package is freed.
  void store(PendingUpdate update);
  // Empties the slot and gives what it held.
  std::optional<PendingUpdate> take();
  // An update whose installation failed goes back, unless a newer download took the slot
  // meanwhile: the newest download always wins.
  void put_back(PendingUpdate update);

  // Held for the whole of an installation, from taking the update out of the slot: two never run
  // at once, and the exit waits for one under way rather than ending the process in its middle.
  std::unique_lock<std::mutex> hold_installation() { return std::unique_lock(installation_); }
  // The installation before a restart succeeded: the process must end by starting again. Read and
  // set while the installation is held.
  void set_restart_due() { restart_due_ = true; }
  bool restart_due() const { return restart_due_; }

 private:
  const std::shared_ptr<UpdateFeed> feed_;
  mutable std::mutex mutex_;
  std::optional<PendingUpdate> pending_;
  std::mutex installation_;
  bool restart_due_ = false;
};

}  // namespace quorbit::updater
