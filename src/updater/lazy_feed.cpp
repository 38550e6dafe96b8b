/*
 * Lends each call a feed from a dynamically loaded module. with_feed brackets the call with enter
 * and leave, which count the calls in progress: the first loads and checks the module, overlapping
 * ones share it, the last unloads it. The mutex guards that count, the list of live feeds and the
 * number of stops in force, but is not held while a feed works, so a stop can reach a running
 * transfer.
 */
#include "updater/lazy_feed.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace quorbit::updater {
namespace {

struct ModuleCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// dlerror also clears the error it returns, so call this once per failure, before another loader
// call.
std::string loader_error() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

// Gives null when the symbol is missing. Nothing checks the type: Function must match what the
// module exports under that name.
template <typename Function>
Function* find(void* handle, const char* name) {
  return std::bit_cast<Function*>(dlsym(handle, name));
}

}  // namespace

std::expected<ModuleFile, std::string> ModuleFile::open(const std::filesystem::path& folder) {
  auto path = folder / UPDATER_MODULE_FILE;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::unexpected(fmt::format("its updater module {} cannot be opened: {}",
                                       UPDATER_MODULE_FILE, std::strerror(errno)));
  }
  return ModuleFile(descriptor, std::move(path));
}

ModuleFile::ModuleFile(ModuleFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

ModuleFile::~ModuleFile() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

std::string ModuleFile::descriptor_path() const {
  return fmt::format("/proc/self/fd/{}", descriptor_);
}

LazyFeed::LazyFeed(ModuleFile file, FeedSettings settings, std::string version)
    : file_(std::move(file)), settings_(std::move(settings)), version_(std::move(version)) {}

std::expected<void, std::string> LazyFeed::enter() {
  const std::lock_guard lock(mutex_);
  if (calls_ > 0) {
    ++calls_;
    return {};
  }
  const std::string module_path = file_.path().string();
  // RTLD_NOW resolves the functions at load, so an unresolved one fails here rather than in the
  // middle of a call; RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
  ModuleHandle module(dlopen(file_.descriptor_path().c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!module) {
    return std::unexpected(
        fmt::format("cannot load the updater module {}: {}", module_path, loader_error()));
  }
  auto* version = find<ModuleVersion>(module.get(), MODULE_VERSION_SYMBOL);
  // with_feed and leave look up the last two again and call them without a null test, relying on
  // this check.
  if (version == nullptr ||
      find<ModuleMakeFeed>(module.get(), MODULE_MAKE_FEED_SYMBOL) == nullptr ||
      find<ModuleCleanup>(module.get(), MODULE_CLEANUP_SYMBOL) == nullptr) {
    return std::unexpected(
        fmt::format("{} is not an updater module: {}", module_path, loader_error()));
  }
  if (const std::string_view built_as = version(); built_as != version_) {
    return std::unexpected(fmt::format("the updater module {} is version {}, not the program's {}",
                                       module_path, built_as, version_));
  }
  module_ = module.release();
  calls_ = 1;
  return {};
}

void LazyFeed::leave() {
  const std::lock_guard lock(mutex_);
  if (--calls_ > 0) {
    return;
  }
  // The curl, archive and sodium libraries go with the module, except those marked never to be
  // unloaded: OpenSSL's libssl and libcrypto, and GnuTLS's p11-kit.
  const ModuleHandle module(std::exchange(module_, nullptr));
  // Declared after the lock, the handle closes before the mutex is released, so no enter can load
  // the module halfway through its unloading.
  find<ModuleCleanup>(module.get(), MODULE_CLEANUP_SYMBOL)();
}

template <typename Result, typename Call>
Result LazyFeed::with_feed(const Call& call) {
  if (auto entered = enter(); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  std::unique_ptr<UpdateFeed> feed;
  // module_ is read without the mutex: this call is already counted, so it stays set until the
  // matching leave.
  find<ModuleMakeFeed>(module_, MODULE_MAKE_FEED_SYMBOL)(settings_, feed);
  {
    const std::lock_guard lock(mutex_);
    // A feed made during two unresumed stops gets both, so that two later resumes balance them.
    // Registering it under the same lock leaves no gap in which a stop could miss it.
    for (int i = 0; i < stops_; ++i) {
      feed->stop_transfers();
    }
    feeds_.push_back(feed.get());
  }
  Result result = call(*feed);
  {
    // Off the list before it is destroyed, so a stop cannot reach a dead feed.
    const std::lock_guard lock(mutex_);
    std::erase(feeds_, feed.get());
  }
  // Made in the module, so gone before the module can be unloaded.
  feed.reset();
  leave();
  return result;
}

void LazyFeed::stop_transfers() {
  const std::lock_guard lock(mutex_);
  ++stops_;
  for (auto* feed : feeds_) {
    feed->stop_transfers();
  }
}

void LazyFeed::resume_transfers() {
  const std::lock_guard lock(mutex_);
  --stops_;
  for (auto* feed : feeds_) {
    feed->resume_transfers();
  }
}

std::expected<std::optional<Update>, std::string> LazyFeed::check() {
  using Result = std::expected<std::optional<Update>, std::string>;
  return with_feed<Result>([](UpdateFeed& feed) { return feed.check(); });
}

std::expected<Bytes, std::string> LazyFeed::download(const Update& update) {
  using Result = std::expected<Bytes, std::string>;
  return with_feed<Result>([&update](UpdateFeed& feed) { return feed.download(update); });
}

std::expected<void, std::string> LazyFeed::install(const Update& update, const Bytes& package) {
  using Result = std::expected<void, std::string>;
  return with_feed<Result>(
      [&update, &package](UpdateFeed& feed) { return feed.install(update, package); });
}

}  // namespace quorbit::updater
