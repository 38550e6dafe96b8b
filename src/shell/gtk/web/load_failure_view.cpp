/*
 * Replaces a failed page load with the program's own failure page and, for the kinds of failure
 * that allow it, loads the address again after a delay or when the network returns. The failure
 * signals lead to failed, which logs and schedules the page from an idle callback; that callback
 * also starts the retry timer. on_load_changed tells the failure page's own load from any other,
 * which ends the page and its timer. attempt_ sets the delay and returns to 0 once a real page
 * commits.
 */
#include "shell/gtk/web/load_failure_view.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "shell/gtk/web/fault_view.hpp"

namespace quorbit::shell::gtk {
namespace {

// Failures that are no fault of the page: a load the user or the program stopped, or one that
// the policy turned away or made into a download.
bool is_interruption(const GError* error) {
  return (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
         error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

constexpr std::string_view blank = "about:blank";

}  // namespace

LoadFailureView::LoadFailureView(WebKitWebView* view, std::string label)
    : view_(view), label_(std::move(label)), monitor_(g_network_monitor_get_default()) {
  // Each handler gets this object as plain data, so the destructor disconnects them from both the
  // view and the shared network monitor.
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
}

LoadFailureView::~LoadFailureView() {
  cancel_retry();
  if (show_source_ != 0) {
    g_source_remove(show_source_);
  }
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(monitor_, this);
}

gboolean LoadFailureView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                         gpointer self) {
  auto* view = static_cast<LoadFailureView*>(self);
  // An interrupted load (an answer without content, a redirect handed elsewhere) ends with the
  // page that was there still shown: that end still counts as the page's.
  if (is_interruption(error) || uri == nullptr || blank == uri) {
    return FALSE;
  }
  view->load_failed_ = true;
  const bool online = g_network_monitor_get_network_available(view->monitor_) != FALSE;
  view->failed(uri, online ? LoadFailureKind::unreachable : LoadFailureKind::offline,
               error->message);
  // TRUE tells WebKit the failure is handled, which keeps its own error page from being shown.
  return TRUE;
}

gboolean LoadFailureView::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                        GTlsCertificateFlags, gpointer self) {
  auto* view = static_cast<LoadFailureView*>(self);
  view->load_failed_ = true;
  view->failed(uri != nullptr ? uri : "", LoadFailureKind::certificate,
               "the server's certificate was refused");
  return TRUE;
}

void LoadFailureView::failed(const std::string& uri, LoadFailureKind kind,
                             std::string_view reason) {
  // A newer failure replaces the older one: its timer is cancelled here and its pending page
  // below, so one page appears, for the latest address and kind.
  cancel_retry();
  failed_uri_ = uri;
  kind_ = kind;
  const bool retrying = retries_automatically(kind);
  const auto delay = retry_delay(attempt_);
  log_error(fmt::format("could not load {} in window {}: {}; {}", printable(uri), label_,
                        printable(reason),
                        retrying ? fmt::format("trying again in {} s", delay.count())
                                 : std::string("not trying again by itself")));
  // The page replaces the failed load once that load has ended, so its end is never taken for
  // the failure page's.
  if (show_source_ != 0) {
    g_source_remove(show_source_);
  }
  show_source_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* view = static_cast<LoadFailureView*>(self);
        view->show_source_ = 0;
        const bool retrying = retries_automatically(view->kind_);
        const auto delay = retry_delay(view->attempt_);
        // Set before the page is loaded, so that on_load_changed recognises the about:blank load
        // that follows as this one.
        view->page_expected_ = true;
        view->page_shown_ = true;
        show_fault_page(view->view_,
                        load_failure_page(view->kind_, view->failed_uri_,
                                          retrying ? std::optional(delay) : std::nullopt));
        if (retrying) {
          // The timer starts when the page is shown, not when the load failed, so the wait matches
          // the delay given to the page.
          view->retry_source_ =
              g_timeout_add_seconds(static_cast<guint>(delay.count()), on_retry, view);
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void LoadFailureView::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event,
                                      gpointer self) {
  auto* view = static_cast<LoadFailureView*>(self);
  const gchar* uri = webkit_web_view_get_uri(web_view);
  const bool is_blank = uri != nullptr && blank == uri;
  if (event == WEBKIT_LOAD_STARTED) {
    view->load_failed_ = false;
    if (view->page_expected_ && is_blank) {
      // The failure page's own start uses up the flag and leaves page_shown_ and the timer alone.
      // Without this return the page would cancel its own retry.
      view->page_expected_ = false;
      return;
    }
    // Another load began (the user's, or a retry): the page and its timer are done.
    view->page_expected_ = false;
    view->page_shown_ = false;
    view->cancel_retry();
  } else if (event == WEBKIT_LOAD_COMMITTED && !is_blank && !view->page_expected_) {
    // Only a page other than about:blank counts as success, so showing the failure page does not
    // reset the growing count.
    view->attempt_ = 0;
  }
}

void LoadFailureView::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* view = static_cast<LoadFailureView*>(self);
  // page_shown_ limits this to a window still on its failure page, so a network change does not
  // reload a working one.
  if (available && view->page_shown_ && retries_automatically(view->kind_)) {
    log_line(fmt::format("the network is back; loading {} again in window {}",
                         printable(view->failed_uri_), view->label_));
    view->retry();
  }
}

gboolean LoadFailureView::on_retry(gpointer self) {
  auto* view = static_cast<LoadFailureView*>(self);
  // This source ends by returning G_SOURCE_REMOVE. Clearing the id first keeps cancel_retry,
  // called from retry, from removing it as well.
  view->retry_source_ = 0;
  view->retry();
  return G_SOURCE_REMOVE;
}

void LoadFailureView::retry() {
  cancel_retry();
  // Counted before the load, so the next failure waits longer or as retry_delay sees fit: the
  // first failure uses retry_delay(0), and if the retry fails too, retry_delay(1).
  ++attempt_;
  webkit_web_view_load_uri(view_, failed_uri_.c_str());
}

// Does nothing when no timer is pending, and clears the id so that a repeated call never removes a
// source twice.
void LoadFailureView::cancel_retry() {
  if (retry_source_ != 0) {
    g_source_remove(retry_source_);
    retry_source_ = 0;
  }
}

}  // namespace quorbit::shell::gtk
