#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace quorbit::shell {

// One object per type, shared by every handler and thread for the life of the process. The
// objects guard their own data; this registry only guards the lookup table, since state may be
// added after start (from the setup step) while other threads already read it.
class ManagedState {
 public:
  // Refuses (returns false) when an object of this type is already managed.
  template <typename T>
  [[nodiscard]] bool manage(std::shared_ptr<T> object) {
    std::unique_lock lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }

  template <typename T>
  T* find() const {
    std::shared_lock lock(mutex_);
    const auto found = objects_.find(std::type_index(typeid(T)));
    return found == objects_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace quorbit::shell
