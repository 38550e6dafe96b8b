#pragma once

#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// Puts every web process of `context` in WebKit's bubblewrap sandbox when this machine can run
// it; otherwise says once, on standard error, that pages run without it and why. Must run before
// the context starts its first web process.
void enable_sandbox_if_possible(WebKitWebContext* context);

}  // namespace quorbit::shell::gtk
