#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/web/web_sandbox.hpp"

namespace quorbit::shell::gtk {

// Whether WebKit's bubblewrap sandbox can hold the web processes here. The trial runs of
// bubblewrap and the D-Bus proxy start before the window system does, so that they cost the
// launch nothing.
class SandboxTrial {
 public:
  static SandboxTrial start();
  SandboxTrial(SandboxTrial&&) = default;
  SandboxTrial& operator=(SandboxTrial&&) = delete;
  SandboxTrial(const SandboxTrial&) = delete;
  SandboxTrial& operator=(const SandboxTrial&) = delete;
  // A trial never applied (the program ended before its first window) still stops its proxy
  // and removes its folder.
  ~SandboxTrial();

  // Waits for the trial (a process still at work after 2 s of waiting fails it), then puts every
  // web process of `context` in the sandbox, with the display's socket shown inside it, or says
  // once, on standard error, that pages run without it and why. Must come before the context starts
  // its first web process.
  void apply(WebKitWebContext* context);

 private:
  SandboxTrial() = default;
  void finish();

  // What finish() waits for: each process's answer, until the trial has had its time.
  struct Waiting {
    struct Answer {
      bool pending = false;   // its callback has not run yet
      bool given_up = false;  // it was still at work when the trial's time ran out
      bool awaited() const { return pending && !given_up; }
    };
    SandboxTrial* trial = nullptr;
    Answer bubblewrap;
    Answer proxy;
    std::optional<TrialWatch> watch;
    bool out_of_time = false;
    bool waits() const { return bubblewrap.awaited() || proxy.awaited(); }
  };

  SandboxFacts facts_;
  GObjectPtr<GSubprocess> bubblewrap_;
  std::string bubblewrap_spawn_error_;
  GObjectPtr<GSubprocess> proxy_;
  std::string proxy_spawn_error_;
  int proxy_ready_fd_ = -1;  // the proxy writes a byte here once it listens
  std::string proxy_folder_;
  bool finished_ = false;
};

}  // namespace quorbit::shell::gtk
