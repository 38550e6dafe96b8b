#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/crash_recovery.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/load_failure_view.hpp"
#include "shell/window.hpp"

namespace quorbit::shell::gtk {

class GtkApp;

// One registered window: a toplevel holding one web view, with the window's own handlers wired
// to the web view's signals. Lives on the main thread only; other threads reach it through a
// WindowHandle by label.
class NativeWindow {
 public:
  NativeWindow(GtkApp& app, WindowRequest request, WebKitWebContext* context);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return web_view_.get(); }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);

  bool decide_navigation(WebKitPolicyDecision* decision);
  bool decide_new_window(WebKitPolicyDecision* decision);

  GtkApp& app_;
  std::string label_;
  WindowHandlers handlers_;
  GtkWidget* window_;  // owned by GTK's list of toplevels until destroyed
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> web_view_;
  // A link with a target is asked about once, as a new-window decision; the web view then asks
  // to create the popup for the same URL, which must not be asked about a second time.
  std::string approved_popup_url_;
  std::unique_ptr<CrashRecovery> crash_recovery_;
  std::unique_ptr<LoadFailureView> load_failure_;
  bool destroyed_ = false;
};

}  // namespace quorbit::shell::gtk
