#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/app_config.hpp"
#include "shell/commands.hpp"

namespace quorbit::shell::gtk {

// Carries page calls to native commands. A message handler exists only in the shell's isolated
// script world, which the page cannot reach except through the relay script of its top frame;
// every call is checked against the access rules (command, window label, the calling document's
// true URL and the web view's URL) before its arguments are checked and its handler runs.
class PageBridge {
 public:
  // The handle of the window with this label, for the command handlers.
  using WindowLookup = std::function<WindowPtr(const std::string& label)>;

  PageBridge(App& app, WindowLookup window_for, const AccessRules& rules)
      : app_(app), window_for_(std::move(window_for)), rules_(rules) {}

  void add_command(CommandSpec command);

  // Puts the bridge scripts and the message handler into a window's content manager, ahead of
  // the window's own document-start script.
  void install(WebKitUserContentManager* manager);

  // The signal name a window connects to for the calls of its pages.
  static const char* message_signal();

  // Handles one call made in the window with this label; answers through the reply.
  void dispatch(const std::string& label, WebKitWebView* view, JSCValue* message,
                WebKitScriptMessageReply* reply);

 private:
  App& app_;
  const WindowLookup window_for_;
  const AccessRules& rules_;
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

}  // namespace quorbit::shell::gtk
