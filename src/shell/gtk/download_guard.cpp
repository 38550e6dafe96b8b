/*
 * Listens for each download the web context starts and cancels those the download policy turns
 * down, judging by the download's address, the address of the page in its web view and the admin
 * domain.
 */
#include "shell/gtk/download_guard.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "shell/download_policy.hpp"

namespace quorbit::shell::gtk {
namespace {

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer admin_domain) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  // A missing request, view or address is handed to the policy as an empty string.
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  WebKitWebView* view = webkit_download_get_web_view(download);
  const gchar* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  if (download_allowed(uri != nullptr ? uri : "", page != nullptr ? page : "",
                       static_cast<const char*>(admin_domain))) {
    return;
  }
  log_error(fmt::format("download refused: {} is not on the admin domain",
                        printable(uri != nullptr ? uri : "")));
  webkit_download_cancel(download);
}

}  // namespace

void refuse_outside_downloads(WebKitWebContext* context, const std::string& admin_domain) {
  // The handler gets its own copy of the domain, so the caller's string may go away; GLib frees
  // the copy when the handler is disconnected or the context ends.
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), g_strdup(admin_domain.c_str()),
      [](gpointer domain, GClosure*) { g_free(domain); }, G_CONNECT_DEFAULT);
}

}  // namespace quorbit::shell::gtk
