#include "shell/web/web_sandbox.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quorbit::shell {
namespace {

SandboxFacts ready() {
  return {.disabled_by_environment = false,
          .bubblewrap_found = true,
          .dbus_proxy_found = true,
          .trial = SandboxFacts::Trial{.ran = true, .status = 0, .output = ""},
          .proxy_trial = std::nullopt,
          .display_unreachable = std::nullopt};
}

TEST(WebSandbox, each_missing_piece_is_named_and_the_first_one_missing_wins) {
  const auto with = [](auto change) {
    SandboxFacts facts = ready();
    change(facts);
    return facts;
  };
  const struct {
    SandboxFacts facts;
    std::optional<std::string> reason;
  } cases[] = {
      {ready(), std::nullopt},
      {with([](auto& f) { f.disabled_by_environment = true; }),
       "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set"},
      {with([](auto& f) {
         f.bubblewrap_found = false;
         f.dbus_proxy_found = false;
       }),
       "/usr/bin/bwrap is missing (Debian package bubblewrap)"},
      {with([](auto& f) { f.dbus_proxy_found = false; }),
       "/usr/bin/xdg-dbus-proxy is missing (Debian package xdg-dbus-proxy)"},
      {with([](auto& f) { f.trial.reset(); }), "bubblewrap was not tried"},
      {with([](auto& f) { f.trial = {.ran = false, .status = 0, .output = "Permission denied"}; }),
       "bubblewrap could not be started: Permission denied"},
      {with([](auto& f) {
         f.trial = {.ran = true,
                    .status = 1,
                    .output =
                        "bwrap: No permissions to create a new namespace, likely because the "
                        "kernel does not allow non-privileged user namespaces.\nmore\n"};
       }),
       "bubblewrap failed: bwrap: No permissions to create a new namespace, likely because the "
       "kernel does not allow non-privileged user namespaces."},
      {with([](auto& f) { f.trial = {.ran = true, .status = 134, .output = " \n"}; }),
       "bubblewrap failed with status 134"},
      {with([](auto& f) { f.trial = {.ran = true, .timed_out = true, .status = 0, .output = ""}; }),
       "bubblewrap did not finish its trial within 2 s"},
      {with([](auto& f) {
         f.proxy_trial = {.ran = true, .status = 1, .output = "Failed to connect to bus\n"};
       }),
       "xdg-dbus-proxy failed: Failed to connect to bus"},
      {with([](auto& f) {
         f.proxy_trial = {.ran = true, .timed_out = true, .status = 0, .output = ""};
       }),
       "xdg-dbus-proxy did not finish its trial within 2 s"},
      {with([](auto& f) {
         f.proxy_trial = {.ran = true, .timed_out = false, .status = 0, .output = ""};
       }),
       std::nullopt},
      {with([](auto& f) { f.display_unreachable = "the Wayland socket /dev/w cannot be shown"; }),
       "the Wayland socket /dev/w cannot be shown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sandbox_unavailable_reason(c.facts), c.reason);
  }
}

TEST(WebSandbox, what_bubblewrap_says_cannot_forge_another_line) {
  SandboxFacts facts = ready();
  facts.trial = {
      .ran = true, .status = 1, .output = "bwrap: bad\tthing\x1b[2J\r\n[Quorbit Desktop] forged"};
  EXPECT_EQ(sandbox_unavailable_reason(facts), "bubblewrap failed: bwrap: bad\\tthing\\x1b[2J\\r");
}

TEST(WebSandbox, the_switches_are_read_as_webkit_reads_them) {
  const struct {
    const char* value;
    bool disables;
    bool forces;
  } cases[] = {
      {nullptr, false, false}, {"1", true, true},    {"0", false, false},
      {"", true, false},       {"yes", true, false}, {"true", true, false},
  };
  for (const auto& c : cases) {
    const std::string shown = c.value != nullptr ? c.value : "(not set)";
    EXPECT_EQ(sandbox_disabled_by(c.value), c.disables) << shown;
    EXPECT_EQ(sandbox_forced_by(c.value), c.forces) << shown;
  }
}

TEST(WebSandbox, a_forced_sandbox_that_cannot_start_is_said_to_be_ignored_in_the_same_line) {
  EXPECT_EQ(no_sandbox_line("bubblewrap failed: no", false),
            "web pages run without the sandbox, with all of the user's rights: bubblewrap failed: "
            "no");
  EXPECT_EQ(no_sandbox_line("bubblewrap failed: no", true),
            "web pages run without the sandbox, with all of the user's rights: bubblewrap failed: "
            "no; WEBKIT_FORCE_SANDBOX=1 is ignored");
}

// `count` ticks, `step` apart, after the start at 0.
std::vector<std::int64_t> every(std::int64_t step, int count) {
  std::vector<std::int64_t> at;
  for (int i = 1; i <= count; ++i) {
    at.push_back(i * step);
  }
  return at;
}

TEST(WebSandbox, only_time_the_program_watched_counts_against_the_trial_not_a_stall) {
  constexpr std::int64_t tick = TrialWatch::tick_us;
  const struct {
    const char* what;
    std::vector<std::int64_t> ticks;
    bool out_of_time;
  } cases[] = {
      {"ticks on time for 1.9 s", every(tick, 19), false},
      {"ticks on time for 2 s", every(tick, 20), true},
      {"the first tick after a stop of 2.5 s", {25 * tick}, false},
      {"ticks after an hour's stop", {tick, 36'000 * tick, 36'001 * tick}, false},
      {"ticks 150 ms apart on a busy machine, for 1.95 s", every(150'000, 13), false},
      {"ticks 150 ms apart on a busy machine, for 2.1 s", every(150'000, 14), true},
      {"a clock that went back", {-5 * tick, tick}, false},
  };
  for (const auto& c : cases) {
    TrialWatch watch(0);
    bool out = false;
    for (const std::int64_t at : c.ticks) {
      out = watch.out_of_time(at);
    }
    EXPECT_EQ(out, c.out_of_time) << c.what;
  }
}

TEST(WebSandbox, a_wayland_socket_named_by_its_path_is_shown_to_the_web_process_itself) {
  using Shown = std::expected<std::optional<std::string>, std::string>;
  const struct {
    std::string display;
    Shown shown;
  } cases[] = {
      {"wayland-0", std::nullopt},
      {"", std::nullopt},
      {"sub/wayland-1", std::nullopt},
      {"/run/user/1000/wayland-0", "/run/user/1000/wayland-0"},
      {"/tmp/compositor/socket", "/tmp/compositor/socket"},
      {"/dev/shm/wayland-0",
       std::unexpected("the Wayland socket /dev/shm/wayland-0 cannot be shown inside it")},
      {"/proc/1/root/wayland-0",
       std::unexpected("the Wayland socket /proc/1/root/wayland-0 cannot be shown inside it")},
      {"/", std::unexpected("the Wayland socket / cannot be shown inside it")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wayland_socket_to_show(c.display), c.shown) << c.display;
  }
}

}  // namespace
}  // namespace quorbit::shell
