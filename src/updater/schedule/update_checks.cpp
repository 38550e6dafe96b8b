#include "updater/schedule/update_checks.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/diagnostics.hpp"
#include "updater/installation/install_folder.hpp"
#include "updater/schedule/gate.hpp"
#include "updater/schedule/lazy_feed.hpp"
#include "updater/schedule/running_program.hpp"
#include "updater/schedule/update_install.hpp"
#include "updater/schedule/update_state.hpp"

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

void check_loop(shell::App& app, const std::filesystem::path& folder,
                const std::string& missing_module) {
  // What a killed installation left beside the folder goes first, off the main thread.
  remove_staging_leftovers(folder);
  // Nothing is downloaded for a folder that an installation would have to refuse. The check walks
  // the whole folder, so it runs here rather than during setup.
  auto usable = check_install_folder(folder);
  // Without its updater module the program can neither check nor install: that folder cannot
  // update either.
  if (usable && !missing_module.empty()) {
    usable = std::unexpected(missing_module);
  }
  if (!usable) {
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
  std::string missing_module;
};

void* run_check_loop(void* input) {
  const std::unique_ptr<LoopInput> owned(static_cast<LoopInput*>(input));
  check_loop(owned->app, owned->folder, owned->missing_module);
  return nullptr;
}

// A plain POSIX thread: its creation reports failure as a value, and it is named for tools
// such as top and gdb.
std::expected<void, std::string> start_thread(shell::App& app, std::filesystem::path folder,
                                              std::string missing_module) {
  auto input =
      std::make_unique<LoopInput>(LoopInput{app, std::move(folder), std::move(missing_module)});
  pthread_t thread{};
  if (const int error = pthread_create(&thread, nullptr, run_check_loop, input.get()); error != 0) {
    return std::unexpected(std::string(std::strerror(error)));
  }
  input.release();  // the thread owns it now
  pthread_setname_np(thread, "updater");
  pthread_detach(thread);
  return {};
}

// Where updates would go, and the feed that brings them: none when the updater module beside the
// program cannot be opened, then `missing_module` says why.
struct FeedStart {
  std::filesystem::path folder;
  std::shared_ptr<UpdateFeed> feed;
  std::string missing_module;
};

std::optional<FeedStart> make_feed(shell::App& app, const gate::On& on) {
  const auto& config = app.config();
  auto program = running_program_path();
  const std::string version = shell::format_version(config.version);
  auto running = parse_semver(version);
  if (!program || !running) {
    log_error(
        fmt::format("updater unavailable: {}",
                    program ? "the running version is not a semantic version" : program.error()));
    return std::nullopt;
  }
  auto folder = program->parent_path();
  // Opened now rather than at the first check, which may come after an installation by another
  // copy of the program replaced the folder with a newer version's.
  auto module = ModuleFile::open(folder, QUORBIT_BUILD_ID_TEXT);
  if (!module) {
    return FeedStart{std::move(folder), nullptr, module.error()};
  }
  FeedSettings settings{
      .key = on.key,
      .endpoints = on.endpoints,
      .channel = std::string(channel_word(config.identifier)),
      .running = *running,
      .program = *program,
      .proxy_for = [&app](const std::string& url) { return app.proxy_for(url); },
  };
  return FeedStart{std::move(folder),
                   std::make_shared<LazyFeed>(std::move(*module), std::move(settings), version),
                   {}};
}

}  // namespace

void start_update_checks(shell::App& app) {
  const auto& config = app.config();
  const auto decision = decide_gate({config.updater.pubkey, config.updater.section_json,
                                     config.identifier, config.hosts.update_host});
  const auto* on = std::get_if<gate::On>(&decision);
  auto start = on ? make_feed(app, *on) : std::nullopt;
  if (!app.managed_state().manage(std::make_shared<UpdateState>(start ? start->feed : nullptr))) {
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
  } else if (start) {
    if (auto started =
            start_thread(app, std::move(start->folder), std::move(start->missing_module));
        !started) {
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
  if (!found && found.error() == TRANSFER_STOPPED) {
    return;  // an installation is ending the program
  }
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
