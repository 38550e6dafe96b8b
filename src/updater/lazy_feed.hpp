#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "updater/update_feed.hpp"
#include "updater/updater_module.hpp"

namespace quorbit::updater {

// The updater module's file, opened once at start from the running program's folder. Loading it
// through the open descriptor means that after an installation swapped the folder, this program
// still loads the module it was started with, never one of a newer version.
class ModuleFile {
 public:
  // Only a plain file (no link, FIFO or device) that carries `build_id`, the program's own.
  static std::expected<ModuleFile, std::string> open(const std::filesystem::path& folder,
                                                     std::string_view build_id);

  ModuleFile(ModuleFile&& other) noexcept;
  ModuleFile& operator=(ModuleFile&&) = delete;
  ModuleFile(const ModuleFile&) = delete;
  ~ModuleFile();

  const std::filesystem::path& path() const { return path_; }
  // The name the dynamic loader opens it by.
  std::string descriptor_path() const;

 private:
  ModuleFile(int descriptor, std::filesystem::path path)
      : descriptor_(descriptor), path_(std::move(path)) {}
  int descriptor_;
  std::filesystem::path path_;
};

// The feed as the program sees it: each call loads the module, makes the feed there, runs the call,
// then destroys the feed and unloads the module. A program that checks every few hours holds none
// of libcurl, libarchive and libsodium in between. A module that cannot be loaded, or of another
// version, fails the call with the reason; the program goes on.
class LazyFeed final : public UpdateFeed {
 public:
  // `version` is the running program's: the module must be the same.
  LazyFeed(ModuleFile file, FeedSettings settings, std::string version);

  std::expected<std::optional<Update>, std::string> check() override;
  std::expected<Bytes, std::string> download(const Update& update) override;
  std::expected<void, std::string> install(const Update& update, const Bytes& package) override;

 private:
  template <typename Result, typename Call>
  Result with_feed(const Call& call);

  const ModuleFile file_;
  const FeedSettings settings_;
  const std::string version_;
  // The checks' thread and an installation at quit on the main thread each load and unload the
  // module: one at a time, so neither unloads it under the other.
  std::mutex mutex_;
};

}  // namespace quorbit::updater
