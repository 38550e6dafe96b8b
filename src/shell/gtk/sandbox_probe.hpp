#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/web_sandbox.hpp"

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

  // Waits for the trial (at most until its deadline), then puts every web process of `context` in
  // the sandbox, with the display's socket shown inside it, or says once, on standard error, that
  // pages run without it and why. Must come before the context starts its first web process.
  void apply(WebKitWebContext* context);

 private:
  SandboxTrial() = default;
  void finish();

  SandboxFacts facts_;
  gint64 deadline_ = 0;  // monotonic, in microseconds
  GObjectPtr<GSubprocess> bubblewrap_;
  std::string bubblewrap_spawn_error_;
  GObjectPtr<GSubprocess> proxy_;
  std::string proxy_spawn_error_;
  int proxy_ready_fd_ = -1;  // the proxy writes a byte here once it listens
  std::string proxy_folder_;
  bool finished_ = false;
};

}  // namespace quorbit::shell::gtk
