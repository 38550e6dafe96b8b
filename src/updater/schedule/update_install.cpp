#include "updater/schedule/update_install.hpp"

#include <fmt/format.h>

#include <future>
#include <optional>
#include <string>

#include "common/diagnostics.hpp"
#include "updater/schedule/update_state.hpp"
#include "windows/window_opening.hpp"

namespace quorbit::updater {
namespace {

// Called off the main thread (the prompt's answer), which may wait for the user's answers.
std::optional<std::string> pages_keep_user(shell::App& app) {
  std::promise<std::optional<std::string>> verdict;
  auto answer = verdict.get_future();
  app.ask_pages_to_close(
      [&verdict](const std::optional<std::string>& kept_by) { verdict.set_value(kept_by); });
  return answer.get();
}

}  // namespace

void download_update(shell::App& app, Update update) {
  auto& state = app.state<UpdateState>();
  auto bytes = state.feed()->download(update);
  if (!bytes && bytes.error() == TRANSFER_STOPPED) {
    // Not a failure: an installation is ending the program. The next check brings it again.
    log_line(
        fmt::format("update {} download stopped for an installation", printable(update.version)));
    return;
  }
  if (!bytes) {
    log_error(fmt::format("update {} download failed: {}", printable(update.version),
                          printable(bytes.error())));
    return;
  }
  log_line(fmt::format("update {} downloaded", printable(update.version)));
  state.store(PendingUpdate{std::move(update), std::move(*bytes)});
  prompt_restart(app);
}

void prompt_restart(shell::App& app) {
  const std::string& product = app.config().product_name;
  shell::MessageDialogRequest request{
      .title = product,
      .message = fmt::format("A new version of {} is ready. Restart to update?", product),
      .parent_label = std::nullopt,
      .confirm_text = "Restart now",
      .cancel_text = "Later",
  };
  if (const auto parent = windows::recent_window(app)) {
    request.parent_label = parent->label();
  }
  app.show_message_dialog(std::move(request), [&app](bool confirmed) {
    if (confirmed) {
      install_and_restart(app);
    } else {
      log_line("update postponed to the next quit");
    }
  });
}

void install_and_restart(shell::App& app) {
  auto& state = app.state<UpdateState>();
  if (!state.pending_version()) {
    return;
  }
  // The update stays in its slot while the pages are asked, which may take the user a while: a
  // quit meanwhile installs it, and a newer one downloaded meanwhile takes its place.
  if (const auto kept_by = pages_keep_user(app)) {
    if (const auto version = state.pending_version()) {
      log_line(
          fmt::format("restart put off: the page in window {} keeps its unsaved input; {} "
                      "installs at the next quit",
                      *kept_by, printable(*version)));
    }
    return;
  }
  {
    // A check or a download under way ends now: the restart would not wait for it anyway, and the
    // installation must not wait behind it.
    state.feed()->stop_transfers();
    const auto installing = state.hold_installation();
    auto pending = state.take();
    if (!pending) {
      return;  // a quit meanwhile installed it
    }
    // The pages agreed to close and are not asked again: input typed from now on would be lost
    // with them, so none is taken until the installation has failed.
    app.hold_input(fmt::format("Installing {}…", pending->update.version));
    log_line(fmt::format("installing {} and restarting", printable(pending->update.version)));
    if (auto installed = state.feed()->install(pending->update, pending->bytes); !installed) {
      // Back in the slot before the line, so a quit that follows the line finds it to install.
      state.put_back(std::move(*pending));
      state.feed()->resume_transfers();
      app.hold_input(std::nullopt);
      log_error(fmt::format("update install failed: {}", printable(installed.error())));
      return;
    }
    state.set_restart_due();
  }
  app.restart();
}

void install_on_quit(shell::App& app) {
  auto* state = app.managed_state().find<UpdateState>();
  if (state == nullptr) {
    return;
  }
  // The program ends: a check or a download under way ends at once, and none starts again.
  if (state->feed() != nullptr) {
    state->feed()->stop_transfers();
  }
  const auto installing = state->hold_installation();
  // Whatever waits in the slot now is newer than an installation that ran meanwhile: the newest
  // download always wins.
  if (auto pending = state->take()) {
    log_line(fmt::format("installing {} on quit", printable(pending->update.version)));
    if (auto installed = state->feed()->install(pending->update, pending->bytes); !installed) {
      log_error(fmt::format("update install on quit failed: {}", printable(installed.error())));
    }
  }
  if (state->restart_due()) {
    // An installation that said it would restart finished while the program was ending: keep
    // its word.
    app.restart();
  }
}

}  // namespace quorbit::updater
