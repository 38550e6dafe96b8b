#include "updater/update_checks.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/diagnostics.hpp"
#include "updater/feed_updater.hpp"
#include "updater/gate.hpp"
#include "updater/install_folder.hpp"
#include "updater/update_install.hpp"
#include "updater/update_state.hpp"

namespace quorbit::updater {
namespace {

// The update schedule, kept while every window is hidden: an update must reach a program that
// stays in the tray for days.
constexpr std::chrono::seconds FIRST_CHECK_DELAY{10};
#ifdef QUORBIT_TEST_CHECK_INTERVAL
constexpr std::chrono::seconds CHECK_INTERVAL{QUORBIT_TEST_CHECK_INTERVAL};
#else
constexpr std::chrono::seconds CHECK_INTERVAL{14400};
#endif

void check_loop(shell::App& app, const std::filesystem::path& folder) {
  // What a killed installation left beside the folder goes first, off the main thread.
  remove_staging_leftovers(folder);
  // Nothing is downloaded for a folder that an installation would have to refuse. The check walks
  // the whole folder, so it runs here rather than during setup.
  if (auto usable = check_install_folder(folder); !usable) {
    log_error(fmt::format("updates off: cannot update {}: {}", printable(folder.string()),
                          usable.error()));
    return;
  }
  std::this_thread::sleep_for(FIRST_CHECK_DELAY);
  for (;;) {
    check_for_update(app);
    std::this_thread::sleep_for(CHECK_INTERVAL);
  }
}

struct LoopInput {
  shell::App& app;
  std::filesystem::path folder;
};

void* run_check_loop(void* input) {
  const std::unique_ptr<LoopInput> owned(static_cast<LoopInput*>(input));
  check_loop(owned->app, owned->folder);
  return nullptr;
}

// A plain POSIX thread: its creation reports failure as a value, and it is named for tools
// such as top and gdb.
std::expected<void, std::string> start_thread(shell::App& app, std::filesystem::path folder) {
  auto input = std::make_unique<LoopInput>(LoopInput{app, std::move(folder)});
  pthread_t thread{};
  if (const int error = pthread_create(&thread, nullptr, run_check_loop, input.get()); error != 0) {
    return std::unexpected(std::string(std::strerror(error)));
  }
  input.release();  // the thread owns it now
  pthread_setname_np(thread, "updater");
  pthread_detach(thread);
  return {};
}

std::shared_ptr<UpdateFeed> make_feed(shell::App& app, const gate::On& on) {
  const auto& config = app.config();
  auto program = running_program_path();
  auto running = parse_semver(shell::format_version(config.version));
  if (!program || !running) {
    log_error(
        fmt::format("updater unavailable: {}",
                    program ? "the running version is not a semantic version" : program.error()));
    return nullptr;
  }
  return std::make_shared<FeedUpdater>(
      on.key, on.endpoints, std::string(channel_word(config.identifier)), *running, *program,
      [&app](const std::string& url) { return app.proxy_for(url); });
}

}  // namespace

void start_update_checks(shell::App& app) {
  const auto& config = app.config();
  const auto decision = decide_gate({config.updater.pubkey, config.updater.section_json,
                                     config.identifier, config.hosts.update_host});
  const auto* on = std::get_if<gate::On>(&decision);
  auto feed = on ? make_feed(app, *on) : nullptr;
  if (!app.managed_state().manage(std::make_shared<UpdateState>(feed))) {
    std::abort();
  }

  if (std::holds_alternative<gate::NoKey>(decision)) {
    log_line("updates off: built without QUORBIT_UPDATER_PUBKEY");
  } else if (const auto* bad = std::get_if<gate::BadKey>(&decision)) {
    log_error(fmt::format("updates off: QUORBIT_UPDATER_PUBKEY is not a minisign public key: {}",
                          bad->reason));
  } else if (const auto* other = std::get_if<gate::OtherChannel>(&decision)) {
    log_error(fmt::format("updates off: endpoints {} are not this build's channel",
                          endpoint_list_text(other->endpoints)));
  } else if (feed) {
    // The feed was made, so the program's path is known.
    if (auto started = start_thread(app, running_program_path()->parent_path()); !started) {
      log_error(fmt::format("could not start the update checks: {}", started.error()));
    }
  }
}

void check_for_update(shell::App& app) {
  auto& state = app.state<UpdateState>();
  // Checks run only where the gate made a feed.
  UpdateFeed* feed = state.feed();
  if (feed == nullptr) {
    std::abort();
  }
  auto found = feed->check();
  if (!found) {
    log_error(fmt::format("update check failed: {}", printable(found.error())));
    return;
  }
  if (!*found) {
    log_line("update check: up to date");
    return;
  }
  if (state.pending_version() == (*found)->version) {
    return;
  }
  download_update(app, std::move(**found));
}

}  // namespace quorbit::updater
