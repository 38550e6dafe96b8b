#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/web_sandbox.hpp"

namespace quorbit::shell::gtk {

// Whether WebKit's bubblewrap sandbox can hold the web processes here. The trial run of
// bubblewrap starts before the window system does, so that it costs the launch nothing.
class SandboxTrial {
 public:
  static SandboxTrial start();

  // Waits for the trial, then puts every web process of `context` in the sandbox, or says once,
  // on standard error, that pages run without it and why. Must come before the context starts
  // its first web process.
  void apply(WebKitWebContext* context);

 private:
  SandboxFacts facts_;
  GObjectPtr<GSubprocess> process_;
  std::string spawn_error_;
};

}  // namespace quorbit::shell::gtk
