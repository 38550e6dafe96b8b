// The updater module: the feed with its transfers, signature checks and package handling, loaded
// by the program for the length of one call. Only these three names are exported; everything the
// module links statically stays its own, so the program's copies never mix with it.

#include <memory>
#include <string_view>
#include <type_traits>

#include "updater/feed/transfer.hpp"
#include "updater/schedule/feed_updater.hpp"
#include "updater/schedule/updater_module.hpp"

namespace quorbit::updater {
namespace {

// The module's version as the release tool reads it, as the program's own is.
[[gnu::used, gnu::section(".quorbit_version")]] constexpr char VERSION_TAG[] =
    "quorbit-updater version " QUORBIT_VERSION_TEXT;

// The build it belongs to, which the program checks before it loads the module.
[[gnu::used, gnu::section(".quorbit_build")]] constexpr char BUILD_TAG[] =
    "quorbit-updater build " QUORBIT_BUILD_ID_TEXT;
static_assert(std::string_view(MODULE_BUILD_SECTION) == ".quorbit_build");

}  // namespace
}  // namespace quorbit::updater

extern "C" {

[[gnu::visibility("default")]] const char* quorbit_updater_version() noexcept {
  return QUORBIT_VERSION_TEXT;
}

[[gnu::visibility("default")]] void quorbit_updater_make_feed(
    const quorbit::updater::FeedSettings& settings,
    std::unique_ptr<quorbit::updater::UpdateFeed>& feed) noexcept {
  feed = std::make_unique<quorbit::updater::FeedUpdater>(settings.key, settings.endpoints,
                                                         settings.channel, settings.running,
                                                         settings.program, settings.proxy_for);
}

[[gnu::visibility("default")]] void quorbit_updater_cleanup() noexcept {
  quorbit::updater::end_transfers();
}
}

// The program calls them through these types.
static_assert(std::is_same_v<decltype(quorbit_updater_version), quorbit::updater::ModuleVersion>);
static_assert(
    std::is_same_v<decltype(quorbit_updater_make_feed), quorbit::updater::ModuleMakeFeed>);
static_assert(std::is_same_v<decltype(quorbit_updater_cleanup), quorbit::updater::ModuleCleanup>);
