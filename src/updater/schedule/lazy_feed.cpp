/*
 * Keeps the updater module loaded while calls are using it and runs each call on a feed made
 * inside it. ModuleFile::open checks the file and keeps its descriptor, through which the module
 * is loaded later. with_feed then enters, makes the feed, runs the call, destroys the feed and
 * leaves, in that order. The mutex covers the load count, the list of live feeds and the stop
 * count, and is free while the call itself runs, so a stop can reach a feed in the middle of a
 * transfer.
 */
#include "updater/schedule/lazy_feed.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "common/diagnostics.hpp"
#include "updater/schedule/elf_section.hpp"

namespace quorbit::updater {
namespace {

// Unloads the module on the early returns of enter, where a loaded module fails a check.
struct ModuleCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// dlerror gives null when nothing has failed since it was last asked, and a string cannot be made
// from null.
std::string loader_error() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

// Nothing compares Function with the symbol's real type, so the caller must name the right one; a
// missing symbol gives null.
template <typename Function>
Function* find(void* handle, const char* name) {
  return std::bit_cast<Function*>(dlsym(handle, name));
}

}  // namespace

std::expected<ModuleFile, std::string> ModuleFile::open(const std::filesystem::path& folder,
                                                        std::string_view build_id) {
  auto path = folder / UPDATER_MODULE_FILE;
  // A handle first, which opens nothing: a FIFO or a device in the module's place is neither waited
  // on nor woken on the main thread, and a link is seen as a link.
  const int handle = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) {
    return std::unexpected(fmt::format("its updater module {} cannot be opened: {}",
                                       UPDATER_MODULE_FILE, std::strerror(errno)));
  }
  struct stat status {};
  const bool examined = ::fstat(handle, &status) == 0;
  const bool plain = examined && S_ISREG(status.st_mode);
  // Through the handle, so the file examined is the one opened.
  const int descriptor =
      plain ? ::open(fmt::format("/proc/self/fd/{}", handle).c_str(), O_RDONLY | O_CLOEXEC) : -1;
  // Saved at once, since the close below may overwrite errno.
  const int error = errno;
  ::close(handle);
  if (!plain) {
    return std::unexpected(fmt::format(
        "its updater module {} is {}", UPDATER_MODULE_FILE,
        examined && S_ISLNK(status.st_mode) ? "a link, not a plain file" : "not a plain file"));
  }
  if (descriptor < 0) {
    return std::unexpected(fmt::format("its updater module {} cannot be opened: {}",
                                       UPDATER_MODULE_FILE, std::strerror(error)));
  }
  // From here the descriptor has an owner, so the refusals below close it as they return.
  ModuleFile file(descriptor, std::move(path));
  // The version alone would let a module of another build of it in: the two must share one build,
  // read from the file before a byte of the module runs.
  const auto carried = elf_section_text(descriptor, MODULE_BUILD_SECTION);
  if (!carried || !carried->starts_with(MODULE_BUILD_TAG)) {
    return std::unexpected(
        fmt::format("its updater module {} carries no build id, so it may be another program's",
                    UPDATER_MODULE_FILE));
  }
  // The rest after the tag must equal the build id in full; one that merely begins with it is
  // refused.
  if (const std::string_view built = std::string_view(*carried).substr(MODULE_BUILD_TAG.size());
      built != build_id) {
    return std::unexpected(
        fmt::format("its updater module {} was built with another program (build {}, this "
                    "program's is {})",
                    UPDATER_MODULE_FILE, printable(built), build_id));
  }
  return file;
}

// The moved-from object is left with -1, so its destructor closes nothing and the descriptor is
// closed once.
ModuleFile::ModuleFile(ModuleFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

ModuleFile::~ModuleFile() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

// The link leads to the file already open, even when its old path names another file or none.
std::string ModuleFile::descriptor_path() const {
  return fmt::format("/proc/self/fd/{}", descriptor_);
}

LazyFeed::LazyFeed(ModuleFile file, FeedSettings settings, std::string version)
    : file_(std::move(file)), settings_(std::move(settings)), version_(std::move(version)) {}

std::expected<void, std::string> LazyFeed::enter() {
  const std::lock_guard lock(mutex_);
  // The call that loaded the module has checked it already, so a further one is only counted.
  if (calls_ > 0) {
    ++calls_;
    return {};
  }
  const std::string module_path = file_.path().string();
  // RTLD_NOW resolves the module's function references here, so a missing one fails the load
  // rather than a later call.
  ModuleHandle module(dlopen(file_.descriptor_path().c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!module) {
    return std::unexpected(
        fmt::format("cannot load the updater module {}: {}", module_path, loader_error()));
  }
  // All three symbols are looked up now, because with_feed and leave call theirs without a test
  // for null.
  auto* version = find<ModuleVersion>(module.get(), MODULE_VERSION_SYMBOL);
  if (version == nullptr ||
      find<ModuleMakeFeed>(module.get(), MODULE_MAKE_FEED_SYMBOL) == nullptr ||
      find<ModuleCleanup>(module.get(), MODULE_CLEANUP_SYMBOL) == nullptr) {
    return std::unexpected(
        fmt::format("{} is not an updater module: {}", module_path, loader_error()));
  }
  // The version text lies in the module's memory, so the message is built before the handle
  // unloads it on return.
  if (const std::string_view built_as = version(); built_as != version_) {
    return std::unexpected(fmt::format("the updater module {} is version {}, not the program's {}",
                                       module_path, built_as, version_));
  }
  // The count owns the module from here on. A failure above leaves it at zero, so the next call
  // tries to load again.
  module_ = module.release();
  calls_ = 1;
  return {};
}

void LazyFeed::leave() {
  const std::lock_guard lock(mutex_);
  // With two calls overlapping, the first to leave takes the count from 2 to 1 and returns; the
  // second takes it to 0 and unloads.
  if (--calls_ > 0) {
    return;
  }
  // The curl, archive and sodium libraries go with the module, except those marked never to be
  // unloaded: OpenSSL's libssl and libcrypto, and GnuTLS's p11-kit.
  const ModuleHandle module(std::exchange(module_, nullptr));
  // Runs while the module is still loaded. The handle is destroyed before the lock, so a call
  // waiting in enter finds the module gone and loads it afresh.
  find<ModuleCleanup>(module.get(), MODULE_CLEANUP_SYMBOL)();
}

template <typename Result, typename Call>
Result LazyFeed::with_feed(const Call& call) {
  if (auto entered = enter(); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  std::unique_ptr<UpdateFeed> feed;
  // Read without the lock: module_ cannot change while this call is counted, as only a count of
  // zero clears it.
  find<ModuleMakeFeed>(module_, MODULE_MAKE_FEED_SYMBOL)(settings_, feed);
  {
    // Catching up and joining the list happen under one lock, so each stop reaches the feed
    // exactly once, here or through the list. With stops_ at 2 the feed is stopped twice, and two
    // resumes free it.
    const std::lock_guard lock(mutex_);
    for (int i = 0; i < stops_; ++i) {
      feed->stop_transfers();
    }
    feeds_.push_back(feed.get());
  }
  Result result = call(*feed);
  {
    // Off the list before it is destroyed, so a stop from another thread cannot reach a dead feed.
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
  // A count rather than a flag: overlapping stops each need their own resume.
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
  // Capturing by reference is enough, since with_feed runs the call before it returns.
  return with_feed<Result>([&update](UpdateFeed& feed) { return feed.download(update); });
}

std::expected<void, std::string> LazyFeed::install(const Update& update, const Bytes& package) {
  using Result = std::expected<void, std::string>;
  return with_feed<Result>(
      [&update, &package](UpdateFeed& feed) { return feed.install(update, package); });
}

}  // namespace quorbit::updater
