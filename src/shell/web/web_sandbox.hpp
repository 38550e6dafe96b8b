#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::shell {

// What the machine offers the web processes' sandbox, gathered before the first web process
// starts. The trial is a short run of bubblewrap with what WebKit's launcher asks of it (its
// namespaces, a fresh /tmp, a seccomp filter) beside a run of the D-Bus proxy it starts for every
// web process; it is made only when both programs are there.
struct SandboxFacts {
  bool disabled_by_environment = false;  // WebKit's own switch to turn it off is set
  bool forced_by_environment = false;    // WebKit's own switch to turn it on is set
  bool bubblewrap_found = false;         // an executable /usr/bin/bwrap
  bool dbus_proxy_found = false;         // an executable /usr/bin/xdg-dbus-proxy
  struct Trial {
    bool ran = false;        // false: it could not even be started
    bool timed_out = false;  // it was still running at the deadline and was stopped
    int status = 0;          // its exit status, when it ran
    std::string output;      // what it wrote on standard error, or why it could not start
  };
  std::optional<Trial> trial;        // bubblewrap's
  std::optional<Trial> proxy_trial;  // the D-Bus proxy's, when there is a session bus
  // Why the display's socket cannot be shown to a sandboxed web process, when it cannot.
  std::optional<std::string> display_unreachable;
};

// How long the trial may take: past it, a blocked bubblewrap would only hold up the first window.
constexpr int sandbox_trial_deadline_ms = 2000;

// The time the program has watched the trial for, told at each tick of a clock that runs while it
// waits for the answer. A stall of the program (stopped, a debugger, a busy machine that does not
// schedule it) stalls the trial's processes as often as not, so a gap between two ticks counts as
// no more than two ticks: only a trial that had its 2 s of running beside a watching program is
// out of time.
class TrialWatch {
 public:
  static constexpr std::int64_t tick_us = 100'000;
  explicit TrialWatch(std::int64_t now_us) : last_us_(now_us) {}
  // At each tick, with the monotonic time: whether the trial has had its time.
  bool out_of_time(std::int64_t now_us);

 private:
  std::int64_t last_us_;
  std::int64_t watched_us_ = 0;
};

// Whether WebKit turns its sandbox off for these values of WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS
// and turns it on whatever the program asks for WEBKIT_FORCE_SANDBOX (null: not set). WebKit reads
// any value but "0" of the first as off, even an empty one, and only "1" of the second as on.
bool sandbox_disabled_by(const char* disable_value);
bool sandbox_forced_by(const char* force_value);

// Why web pages must run without the sandbox on this machine, in words for the user; nothing when
// the sandbox can be turned on.
std::optional<std::string> sandbox_unavailable_reason(const SandboxFacts& facts);

// The one line that says so; `forced` when WebKit's switch to force it on is set and so has to be
// ignored, since a sandbox that cannot start would take the program down with it.
std::string no_sandbox_line(const std::string& reason, bool forced);

// The Wayland socket a sandboxed web process needs that WebKit does not show it by itself, for the
// value of WAYLAND_DISPLAY. WebKit shows the web process "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" only,
// while libwayland also takes an absolute path (a socket anywhere). Nothing when WebKit's own
// binding is enough; an error when the path is one the sandbox cannot take (under /proc, /sys or
// /dev, which bubblewrap makes anew).
std::expected<std::optional<std::string>, std::string> wayland_socket_to_show(
    std::string_view wayland_display);

}  // namespace quorbit::shell
