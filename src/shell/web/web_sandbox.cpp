/*
 * Judges from facts gathered beforehand whether web pages can run in the sandbox, and words the
 * reason when they cannot. sandbox_unavailable_reason goes through the facts in a fixed order and
 * gives the first obstacle, in a form that fits no_sandbox_line. TrialWatch keeps the time of a
 * running trial, and the other functions interpret environment values handed to them.
 */
#include "shell/web/web_sandbox.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/diagnostics.hpp"

namespace quorbit::shell {
namespace {

// bubblewrap says what failed in one line ("bwrap: No permissions to create a new namespace,
// ..."); a longer output is cut to its first line, which names the fault.
std::string first_line(std::string_view text) {
  // Skipping leading blank lines keeps the cut at the first newline from giving an empty text.
  // Output that is all blank gives an empty string, which trial_failure checks for.
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) {
    return {};
  }
  text.remove_prefix(start);
  return printable(text.substr(0, text.find('\n')));
}

// The order matters: a trial that did not start can still hold the default status 0, which would
// pass for success if the status were tested first.
std::optional<std::string> trial_failure(const SandboxFacts::Trial& trial, std::string_view name) {
  if (!trial.ran) {
    return fmt::format("{} could not be started: {}", name, first_line(trial.output));
  }
  if (trial.timed_out) {
    return fmt::format("{} did not finish its trial within {} s", name,
                       sandbox_trial_deadline_ms / 1000);
  }
  if (trial.status != 0) {
    const std::string said = first_line(trial.output);
    return said.empty() ? fmt::format("{} failed with status {}", name, trial.status)
                        : fmt::format("{} failed: {}", name, said);
  }
  return std::nullopt;
}

}  // namespace

bool sandbox_disabled_by(const char* disable_value) {
  return disable_value != nullptr && std::strcmp(disable_value, "0") != 0;
}

bool sandbox_forced_by(const char* force_value) {
  return force_value != nullptr && std::strcmp(force_value, "1") == 0;
}

std::optional<std::string> sandbox_unavailable_reason(const SandboxFacts& facts) {
  if (facts.disabled_by_environment) {
    return "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set";
  }
  if (!facts.bubblewrap_found) {
    return "/usr/bin/bwrap is missing (Debian package bubblewrap)";
  }
  if (!facts.dbus_proxy_found) {
    return "/usr/bin/xdg-dbus-proxy is missing (Debian package xdg-dbus-proxy)";
  }
  // Also guards the dereference in the next step.
  if (!facts.trial) {
    return "bubblewrap was not tried";
  }
  if (auto failure = trial_failure(*facts.trial, "bubblewrap")) {
    return failure;
  }
  // A proxy trial that was not made is no obstacle, unlike a missing bubblewrap trial.
  if (facts.proxy_trial) {
    if (auto failure = trial_failure(*facts.proxy_trial, "xdg-dbus-proxy")) {
      return failure;
    }
  }
  if (facts.display_unreachable) {
    return *facts.display_unreachable;
  }
  return std::nullopt;
}

bool TrialWatch::out_of_time(std::int64_t now_us) {
  // A gap counts for 0 to 200 ms: a stall of 5 s adds 200 ms, and a time earlier than the last
  // adds nothing. With regular ticks of 100 ms the deadline of 2,000,000 us is reached at the
  // 20th.
  watched_us_ += std::clamp<std::int64_t>(now_us - last_us_, 0, 2 * tick_us);
  last_us_ = now_us;
  return watched_us_ >= std::int64_t{sandbox_trial_deadline_ms} * 1000;
}

std::string no_sandbox_line(const std::string& reason, bool forced) {
  return fmt::format("web pages run without the sandbox, with all of the user's rights: {}{}",
                     reason, forced ? "; WEBKIT_FORCE_SANDBOX=1 is ignored" : "");
}

std::expected<std::optional<std::string>, std::string> wayland_socket_to_show(
    std::string_view wayland_display) {
  // An empty value ends here too.
  if (!wayland_display.starts_with('/')) {
    return std::nullopt;
  }
  constexpr std::array<std::string_view, 3> made_anew = {"/proc/", "/sys/", "/dev/"};
  for (const std::string_view prefix : made_anew) {
    // The prefixes end in a slash, so /dev/wl is refused while /devices/wl passes.
    if (wayland_display.starts_with(prefix) || wayland_display == "/") {
      return std::unexpected(fmt::format("the Wayland socket {} cannot be shown inside it",
                                         printable(wayland_display)));
    }
  }
  return std::string(wayland_display);
}

}  // namespace quorbit::shell
