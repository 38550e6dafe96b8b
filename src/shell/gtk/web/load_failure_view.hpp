#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/web/load_failure.hpp"

namespace quorbit::shell::gtk {

// Shows a page in the product's look when a window's page cannot be loaded (no network, no
// answer, a refused certificate), in place of the web view's raw error text, and loads the page
// again by itself: with backoff while the page shows, and at once when the network comes back.
// A refused certificate is never retried by itself and never bypassed.
class LoadFailureView {
 public:
  LoadFailureView(WebKitWebView* view, std::string label);
  ~LoadFailureView();
  LoadFailureView(const LoadFailureView&) = delete;
  LoadFailureView& operator=(const LoadFailureView&) = delete;

  // Whether the load that is ending failed: its end is not a page load for the window's handlers
  // (no page script goes into an error page).
  bool load_failed() const { return load_failed_; }

 private:
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
  static gboolean on_retry(gpointer self);

  void failed(const std::string& uri, LoadFailureKind kind, std::string_view reason);
  void retry();
  void cancel_retry();

  WebKitWebView* view_;
  std::string label_;
  GNetworkMonitor* monitor_;  // the process's default monitor, never freed
  std::string failed_uri_;
  LoadFailureKind kind_ = LoadFailureKind::unreachable;
  unsigned attempt_ = 0;
  guint retry_source_ = 0;
  guint show_source_ = 0;
  bool load_failed_ = false;
  bool page_shown_ = false;
  bool page_expected_ = false;  // the next load to start is the failure page itself
};

}  // namespace quorbit::shell::gtk
