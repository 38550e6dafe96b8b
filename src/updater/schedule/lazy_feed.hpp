#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/feed/update_feed.hpp"
#include "updater/schedule/updater_module.hpp"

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

// The feed as the program sees it: each call loads the module unless another call has it loaded,
// makes a feed there, runs the call and destroys the feed; the last call to leave unloads the
// module. A program that checks every few hours holds none of libcurl, libarchive and libsodium in
// between. A module that cannot be loaded, or of another version, fails the call with the reason;
// the program goes on. Calls may overlap: an installation at quit never waits for a check that
// waits on the network.
class LazyFeed final : public UpdateFeed {
 public:
  // `version` is the running program's: the module must be the same.
  LazyFeed(ModuleFile file, FeedSettings settings, std::string version);

  std::expected<std::optional<Update>, std::string> check() override;
  std::expected<Bytes, std::string> download(const Update& update) override;
  std::expected<void, std::string> install(const Update& update, const Bytes& package) override;
  void stop_transfers() override;
  void resume_transfers() override;

 private:
  template <typename Result, typename Call>
  Result with_feed(const Call& call);
  // Loads the module for one more call, or gives why it cannot be.
  std::expected<void, std::string> enter();
  void leave();

  const ModuleFile file_;
  const FeedSettings settings_;
  const std::string version_;
  // Guards what follows, for a few steps at a time: never across a call into the module.
  std::mutex mutex_;
  void* module_ = nullptr;  // loaded while `calls_` is above zero
  int calls_ = 0;
  // The feeds of the calls under way, each told of every stop; and the stops not yet resumed,
  // which a feed made later is told of too.
  std::vector<UpdateFeed*> feeds_;
  int stops_ = 0;
};

}  // namespace quorbit::updater
