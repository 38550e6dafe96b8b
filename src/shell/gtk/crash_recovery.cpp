/*
 * Follows one web view and decides what it shows after its web process ends. Each committed https
 * load records the address to come back to. A termination hands crash_response the previous crash
 * time, the current time and whether the fault page is up; the answer selects a reload, a fault
 * page with a Reload button, or a log line alone. Both signal handlers share last_page_ and
 * page_shown_, so a real page that commits also ends the fault-page state.
 */
#include "shell/gtk/crash_recovery.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "shell/crash_policy.hpp"
#include "shell/fault_page.hpp"
#include "shell/gtk/fault_view.hpp"

namespace quorbit::shell::gtk {
namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    // Also takes a termination requested through WebKit's API.
    default:
      return "was terminated";
  }
}

}  // namespace

CrashRecovery::CrashRecovery(WebKitWebView* view, std::string label)
    : view_(view), label_(std::move(label)) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

CrashRecovery::~CrashRecovery() {
  // Both handlers hold a bare pointer to this object, so they must go before it does; the view
  // must still exist here.
  g_signal_handlers_disconnect_by_data(view_, this);
}

void CrashRecovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* recovery = static_cast<CrashRecovery*>(self);
  if (event != WEBKIT_LOAD_COMMITTED) {
    return;
  }
  // The program's own pages (this one, a failed load's) stand in about:blank; only real pages
  // are worth coming back to.
  const gchar* uri = webkit_web_view_get_uri(view);
  // A commit of about:blank changes neither field: while the fault page is up, page_shown_ stays
  // true and last_page_ keeps the address behind it.
  if (uri != nullptr && g_str_has_prefix(uri, "https:")) {
    recovery->last_page_ = uri;
    recovery->page_shown_ = false;
  }
}

void CrashRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  auto* recovery = static_cast<CrashRecovery*>(self);
  const auto now = std::chrono::steady_clock::now();
  const CrashResponse response = crash_response(recovery->last_crash_, now, recovery->page_shown_);
  // Stored only after the decision, which needs the time of the crash before this one.
  recovery->last_crash_ = now;
  const std::string page = recovery->last_page_;
  switch (response) {
    case CrashResponse::reload:
      log_error(fmt::format("the web process of window {} {}; reloading {}", recovery->label_,
                            reason_text(reason), printable(page)));
      // Empty until a first https page has committed; then nothing is loaded.
      if (!page.empty()) {
        webkit_web_view_load_uri(recovery->view_, page.c_str());
      }
      break;
    case CrashResponse::show_page:
      log_error(fmt::format("the web process of window {} {} again within a minute; not reloading",
                            recovery->label_, reason_text(reason)));
      recovery->page_shown_ = true;
      show_fault_page(recovery->view_,
                      FaultPage{.title = "This page stopped working",
                                .message = "The admin page crashed twice in a row, so it was not "
                                           "loaded again by itself.",
                                .button = "Reload",
                                .target = page,
                                .note = ""});
      break;
    case CrashResponse::leave:
      log_error(fmt::format("the web process of window {} {} while showing the crash page",
                            recovery->label_, reason_text(reason)));
      break;
  }
}

}  // namespace quorbit::shell::gtk
