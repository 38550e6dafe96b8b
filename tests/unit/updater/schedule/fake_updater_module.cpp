// A stand-in for the updater module, for the program's side of the seam: it answers from the
// settings it was made with, and reports entering and leaving each call through the program's
// proxy lookup, the one function of the program's that it can reach. A check of the endpoint
// "wait for a stop" waits, as a transfer on a silent network does, until its transfers are stopped.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>

#include "updater/schedule/updater_module.hpp"

namespace {

// The build the lazy feed's tests give as the program's.
[[gnu::used, gnu::section(".quorbit_build")]] constexpr char BUILD_TAG[] =
    "quorbit-updater build fake-build";

using quorbit::updater::Bytes;
using quorbit::updater::FeedSettings;
using quorbit::updater::TRANSFER_STOPPED;
using quorbit::updater::Update;
using quorbit::updater::UpdateFeed;

class FakeFeed final : public UpdateFeed {
 public:
  explicit FakeFeed(FeedSettings settings) : settings_(std::move(settings)) {}

  std::expected<std::optional<Update>, std::string> check() override {
    const Visit visit(settings_);
    while (settings_.endpoints.at(0) == "wait for a stop" && stops_ == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stops_ > 0) {
      return std::unexpected(std::string(TRANSFER_STOPPED));
    }
    Update update;
    update.version = settings_.channel;
    update.package_url = settings_.endpoints.at(0);
    update.signature = settings_.program.string();
    return update;
  }
  std::expected<Bytes, std::string> download(const Update& update) override {
    const Visit visit(settings_);
    return Bytes(update.version.begin(), update.version.end());
  }
  std::expected<void, std::string> install(const Update& update, const Bytes& package) override {
    const Visit visit(settings_);
    return std::unexpected("refused " + update.version + " of " + std::to_string(package.size()) +
                           " bytes");
  }
  void stop_transfers() override { ++stops_; }
  void resume_transfers() override { --stops_; }

 private:
  struct Visit {
    explicit Visit(const FeedSettings& settings) : settings(settings) {
      settings.proxy_for("enter");
    }
    ~Visit() { settings.proxy_for("leave"); }
    const FeedSettings& settings;
  };

  FeedSettings settings_;
  std::atomic<int> stops_{0};
};

}  // namespace

extern "C" {

[[gnu::visibility("default")]] const char* quorbit_updater_version() noexcept {
  return "0.1.0-fake";
}

[[gnu::visibility("default")]] void quorbit_updater_make_feed(
    const FeedSettings& settings, std::unique_ptr<UpdateFeed>& feed) noexcept {
  feed = std::make_unique<FakeFeed>(settings);
}

[[gnu::visibility("default")]] void quorbit_updater_cleanup() noexcept {}
}

static_assert(
    std::is_same_v<decltype(quorbit_updater_make_feed), quorbit::updater::ModuleMakeFeed>);
