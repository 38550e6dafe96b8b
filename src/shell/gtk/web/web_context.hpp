#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/app_config.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/gtk/web/sandbox_probe.hpp"

namespace quorbit::shell::gtk {

// The one web context that every window shares: one network process, one cookie jar and one
// store of site data per user, kept under the application's identifier so sign-ins survive a
// restart and the beta and production builds never share them. Its web processes run in the
// sandbox when `sandbox` found that it works here.
GObjectPtr<WebKitWebContext> make_web_context(const AppConfig& config, SandboxTrial& sandbox);

// Settings of a window's web view, derived from its declaration.
GObjectPtr<WebKitSettings> make_web_settings(const WindowDeclaration& declaration,
                                             const std::string& user_agent);

}  // namespace quorbit::shell::gtk
