#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "shell/app_config.hpp"
#include "shell/gtk/notifications/notification_service.hpp"

namespace quorbit::shell::gtk {

// Files that admin pages save (exports, attachments, blob: and data: links): into the user's
// download folder under a safe, unused name, with progress in the window for long ones and a
// notification at the end whose click opens the file. Downloads that any other page, or a frame
// of another site inside an admin page, asked for are cancelled before a byte is written.
class Downloads {
 public:
  Downloads(WebKitWebContext* context, const AppConfig& config, NotificationService& notifications);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // At quit, before the process ends: the downloads still running are cancelled and their staging
  // folders removed, each said as a failure, since WebKit's network process ends with the program.
  void end_all();

 private:
  struct Active;

  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);

  void finish(WebKitDownload* download);
  // Moves a complete file from its staging folder to its name, or to the next free one.
  void place_finished(Active& active);
  void notify_failed(const std::string& name);

  WebKitWebContext* context_;
  const AppConfig& config_;
  NotificationService& notifications_;
  std::map<WebKitDownload*, std::unique_ptr<Active>> active_;
  std::set<std::string> reserved_;  // destinations of running downloads, not yet on disk
};

// A page's own answer that the web view cannot show (an archive, a spreadsheet sent without
// "attachment") is saved, as a browser does, instead of being dropped in silence. False leaves the
// decision to the web view.
bool save_unshowable_response(WebKitResponsePolicyDecision* decision);

}  // namespace quorbit::shell::gtk
