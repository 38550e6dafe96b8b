#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/menus/menu_bar.hpp"
#include "shell/window.hpp"

namespace quorbit::shell::gtk {

class CrashRecovery;
class NativeWindow;
class PageBridge;
class WindowMemoryStore;

// What the admin windows and the popups need of the application that keeps them: the registry,
// the parts every window shares, and the events they report. The application implements it, so
// the windows know nothing above them. Main thread only.
class WindowHost : public MenuHost {
 public:
  virtual NativeWindow* find_native(std::string_view label) = 0;
  virtual WindowPtr handle_for(const std::string& label) = 0;
  virtual PageBridge& bridge() = 0;
  virtual CrashRecovery& crash_recovery() = 0;
  virtual WindowMemoryStore& window_memory() = 0;
  // While a page's window.open waits for its answer, new windows make their view afterwards.
  virtual void set_page_waiting(bool waiting) = 0;
  virtual void dispatch_window_event(const std::string& label, WindowEvent& event) = 0;
  virtual void unregister_window(const std::string& label) = 0;
  // An admin window became the desktop's focused window.
  virtual void admin_window_took_focus() = 0;
  // Asks the page of a window that is about to close; `close` runs when it agreed.
  virtual void ask_page_before_closing(const std::string& name, WebKitWebView* view,
                                       std::function<void()> close) = 0;
  // The popups that admin pages opened, asked with the admin pages before the program ends.
  virtual void add_popup(WebKitWebView* view, std::string name) = 0;
  virtual void forget_popup(WebKitWebView* view) = 0;
  // Why windows take no input now, if they do not: a window or popup shown meanwhile holds it too.
  virtual const std::optional<std::string>& input_hold() const = 0;
};

}  // namespace quorbit::shell::gtk
