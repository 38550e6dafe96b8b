#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

namespace quorbit::shell::gtk {

// Brings a window's page back when its web process ends (a crash, the memory limit): the page
// is loaded again, and a second end within a minute shows a page with a "Reload" button instead,
// so a page that crashes its process every time never loops.
class CrashRecovery {
 public:
  CrashRecovery(WebKitWebView* view, std::string label);
  ~CrashRecovery();
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);

  WebKitWebView* view_;
  std::string label_;
  std::string last_page_;  // the last https page the window committed to
  std::optional<std::chrono::steady_clock::time_point> last_crash_;
  bool page_shown_ = false;
};

}  // namespace quorbit::shell::gtk
