#pragma once

#include <unistd.h>

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace quorbit::updater {

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return descriptor_; }
  void reset() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

// Removes a tree that an installation made (a staging folder, or an old tree swapped out), folders
// its owner had made read-only included, by descriptor and never through a link; what belongs to
// another user stays. Names the first thing that could not be removed, and why.
std::expected<void, std::string> remove_tree(const std::filesystem::path& path);

// The same for `name` in the open folder `at`; `shown` is its path, for the reason.
std::expected<void, std::string> remove_tree_at(int at, const std::string& name,
                                                const std::string& shown);

}  // namespace quorbit::updater
