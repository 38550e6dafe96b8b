#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell/error.hpp"

namespace quorbit::shell {

enum class NavigationDecision { allow, cancel };
enum class NewWindowDecision { allow, deny };
enum class PageLoad { started, finished };

class Window;
using WindowPtr = std::shared_ptr<Window>;

// Per-window handlers. The shell asks the navigation handler before any page or frame of the
// window loads a URL in place, and the new-window handler exactly once for each request of a page
// for a new window, whether it came from a link with a target or from a script. Both learn
// whether a user action (a click, a key) started the request. An empty handler leaves the
// decision to the web view.
struct WindowHandlers {
  std::function<NavigationDecision(std::string_view url, bool user_gesture)> navigation;
  std::function<NewWindowDecision(std::string_view url, bool user_gesture)> new_window;
  std::function<void(const WindowPtr& window, std::string_view url, PageLoad event)> page_load;
};

// Everything the shell needs to build one window.
struct WindowRequest {
  WindowDeclaration declaration;  // a copy of the template, with its own label and URL
  std::string user_agent;
  std::string document_start_script;  // runs before the page's scripts, in the top frame only
  WindowHandlers handlers;
};

// A window of the application, addressed by label. Every request may be made from any thread;
// the shell carries it to the main thread. A request to a window that no longer exists fails.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<bool> is_focused() = 0;

  virtual Result<void> navigate(const std::string& url) = 0;
  // Starts the script and does not wait for its result.
  virtual Result<void> evaluate_script(const std::string& script) = 0;

  virtual Result<bool> is_devtools_open() = 0;
  virtual Result<void> open_devtools() = 0;
  virtual Result<void> close_devtools() = 0;
};

struct WindowEvent {
  enum class Kind { close_requested, destroyed, focus_changed };

  Kind kind;
  bool focused = false;  // focus_changed: whether the window gained focus

  // close_requested only, and only during the handler's call.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

}  // namespace quorbit::shell
