#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/feed/minisign.hpp"
#include "updater/feed/semver.hpp"
#include "updater/feed/update_feed.hpp"

namespace quorbit::updater {

// What the program and its updater module agree on. The module, the only code that needs libcurl,
// libarchive and libsodium, is loaded for each call of the feed and unloaded after it; both are
// built from the same sources at the same version, and the program refuses a module of any other.

// The module's file, beside the program.
inline constexpr std::string_view UPDATER_MODULE_FILE = "quorbit-updater.so";

// The build the module was made with, in a section of this name: MODULE_BUILD_TAG and the build's
// id, which the program carries too. The program reads it from the file before it loads the module.
inline constexpr char MODULE_BUILD_SECTION[] = ".quorbit_build";
inline constexpr std::string_view MODULE_BUILD_TAG = "quorbit-updater build ";

// Everything the feed needs from the program, in plain values.
struct FeedSettings {
  PublicKey key;
  std::vector<std::string> endpoints;
  // This build's channel word: only packages released for it are accepted.
  std::string channel;
  SemVer running;
  // The running program, whose folder an installation replaces.
  std::filesystem::path program;
  // The desktop's proxy for a URL, if any. Runs the program's own code, so it stays valid while
  // the module comes and goes.
  std::function<std::optional<std::string>(const std::string& url)> proxy_for;
};

// The module's entry points, looked up by these names. None throws.
inline constexpr char MODULE_VERSION_SYMBOL[] = "quorbit_updater_version";
inline constexpr char MODULE_MAKE_FEED_SYMBOL[] = "quorbit_updater_make_feed";
inline constexpr char MODULE_CLEANUP_SYMBOL[] = "quorbit_updater_cleanup";

// The version the module was built as, as "X.Y.Z" text.
using ModuleVersion = const char*() noexcept;
// Makes the feed into `feed`; it must be destroyed before the module is unloaded.
using ModuleMakeFeed = void(const FeedSettings& settings,
                            std::unique_ptr<UpdateFeed>& feed) noexcept;
// Frees what the module's calls set up for the whole process, once its feed is gone.
using ModuleCleanup = void() noexcept;

}  // namespace quorbit::updater
