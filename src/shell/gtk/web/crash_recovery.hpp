#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbit::shell::gtk {

// Brings the admin windows back when their web process ends (a crash, the memory limit). The
// windows share one process, so one end takes several down at once: each gets a new web view,
// all related again so they share one new process (a reload alone would give each its own), and
// loads its last page. A window whose process ends again within a minute shows a page with a
// "Reload" button instead, so a page that crashes its process every time never loops. One line
// says how many windows went down.
class CrashRecovery {
 public:
  // The windows it brings back, by label, as the application holds them.
  struct Windows {
    std::function<bool(std::string_view label)> is_open;
    // Gives the open window a new web view, related to `related` when there is one (so that it
    // joins that view's process), and returns it.
    std::function<WebKitWebView*(std::string_view label, WebKitWebView* related)> replace_view;
  };

  explicit CrashRecovery(Windows windows) : open_windows_(std::move(windows)) {}
  ~CrashRecovery();
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

  // Follows the web view a window shows now, in place of any it had before.
  void watch(const std::string& label, WebKitWebView* view);
  void forget(const std::string& label);

  // An admin window's web view whose process runs, for a new view to join; none if every
  // process has ended.
  WebKitWebView* live_view() const;

 private:
  struct Watched {
    WebKitWebView* view = nullptr;
    std::string last_page;  // the last https page the window committed to
    std::optional<std::chrono::steady_clock::time_point> last_crash;
    bool page_shown = false;
    bool alive = true;
  };

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static gboolean on_recover(gpointer self);

  Watched* find(WebKitWebView* view);
  void recover();

  const Windows open_windows_;
  std::map<std::string, Watched, std::less<>> windows_;
  // Every view of the ended process reports its end in the same turn of the main loop; they are
  // brought back together once it is over.
  std::vector<std::string> ended_;
  WebKitWebProcessTerminationReason reason_ = WEBKIT_WEB_PROCESS_CRASHED;
  guint recover_source_ = 0;
};

}  // namespace quorbit::shell::gtk
