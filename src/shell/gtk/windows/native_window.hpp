#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/gtk/web/load_failure_view.hpp"
#include "shell/window.hpp"

namespace quorbit::shell::gtk {

class WindowHost;

// One registered window: a toplevel holding one web view, with the window's own handlers wired
// to the web view's signals. Lives on the main thread only; other threads reach it through a
// WindowHandle by label.
class NativeWindow {
 public:
  // The window's page joins the web process of the other admin windows. With `view_later` the
  // web view is made, and the page loaded, once the main loop runs again (see
  // WindowHost::set_page_waiting).
  NativeWindow(WindowHost& app, WindowRequest request, WebKitWebContext* context, bool view_later);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  // None until the web view is made.
  WebKitWebView* web_view() const { return web_view_.get(); }

  // Loads the page, or has the web view load it once it is made.
  void load(const std::string& url);

  // Shown at all (perhaps minimised), and focused as the desktop has it: its focus, not the
  // keyboard's, which the desktop's own menus take for a while.
  bool shown() const;
  bool appears_focused() const;

  // Puts a new web view, blank, in place of one whose page process has ended, with the window's
  // own scripts and handlers; `related` as for a new window.
  void replace_web_view(WebKitWebView* related);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_build_view(gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);

  void build_web_view(WebKitWebView* related);
  // The page first loaded in a new window's first view, then the window's find bar.
  void load_first_page(const std::string& url);
  // What is new in the window (its view, its find bar) holds input too while the program does.
  void keep_input_held();
  bool decide_navigation(WebKitPolicyDecision* decision);
  bool decide_new_window(WebKitPolicyDecision* decision);

  WindowHost& app_;
  std::string label_;
  WindowHandlers handlers_;
  GtkWidget* window_;                 // owned by GTK's list of toplevels until destroyed
  GtkWidget* content_box_ = nullptr;  // owned by the window: the find bar above the page
  WebKitWebContext* context_;         // the application's, which outlives every window
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> web_view_;
  // A link with a target is asked about once, as a new-window decision; the web view then asks
  // to create the popup for the same URL, which must not be asked about a second time.
  std::string approved_popup_url_;
  std::unique_ptr<LoadFailureView> load_failure_;
  std::string start_url_;  // for a web view made later
  guint build_source_ = 0;
  bool destroyed_ = false;
  bool page_agreed_to_close_ = false;  // the next close request needs no question
  // As the last state event said, not as GDK has it already: a close of a notification that
  // arrives between the two must see the focus still to come, so that the focus pairs with it.
  bool focused_ = false;
};

}  // namespace quorbit::shell::gtk
