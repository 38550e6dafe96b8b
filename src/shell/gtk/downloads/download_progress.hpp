#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {

// A small panel in the corner of the window that started a download: the file's name, a
// progress bar and a button to cancel. Gone with the object, or with the window.
class DownloadProgress {
 public:
  DownloadProgress(WebKitWebView* view, const std::string& name, std::function<void()> cancel);
  ~DownloadProgress();
  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;

  void set_fraction(double fraction);

 private:
  static void on_cancel(GtkButton*, gpointer self);

  GObjectPtr<GtkWidget> panel_;
  GtkWidget* bar_ = nullptr;
  std::function<void()> cancel_;
};

}  // namespace quorbit::shell::gtk
