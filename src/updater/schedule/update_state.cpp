/*
 * Keeps the one update that waits for installation. Each function locks mutex_ for a single step
 * on the slot, so a check, a prompt's answer and a quit can use it from different threads.
 */
#include "updater/schedule/update_state.hpp"

#include <utility>

namespace quorbit::updater {

std::optional<std::string> UpdateState::pending_version() const {
  std::lock_guard lock(mutex_);
  if (!pending_) {
    return std::nullopt;
  }
  return pending_->update.version;
}

void UpdateState::store(PendingUpdate update) {
  std::optional<PendingUpdate> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(pending_, std::move(update));
  }
  // The old package, possibly hundreds of megabytes, is freed outside the lock.
}

void UpdateState::put_back(PendingUpdate update) {
  std::lock_guard lock(mutex_);
  if (!pending_) {
    pending_ = std::move(update);
  }
}

std::optional<PendingUpdate> UpdateState::take() {
  std::lock_guard lock(mutex_);
  // A plain move would leave the optional engaged with an emptied update, which would still count
  // as pending.
  return std::exchange(pending_, std::nullopt);
}

}  // namespace quorbit::updater
