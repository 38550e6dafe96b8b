/*
 * Tracks each window's web view and brings back those whose web process ended. on_terminated only
 * marks the window and queues its label; a single idle callback then runs recover, which handles
 * the whole batch. For each window crash_response decides between leaving it, reloading its last
 * page and showing a fault page with a button. The history behind that decision sits in windows_
 * by label, so it outlasts the view.
 */
#include "shell/gtk/web/crash_recovery.hpp"

#include <algorithm>
#include <utility>

#include "common/diagnostics.hpp"
#include "shell/gtk/web/fault_view.hpp"
#include "shell/web/crash_policy.hpp"
#include "shell/web/fault_page.hpp"

namespace quorbit::shell::gtk {
namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    default:
      return "was terminated";
  }
}

}  // namespace

// The idle source and the signal handlers hold a plain pointer to this object, so all of them have
// to go before it does.
CrashRecovery::~CrashRecovery() {
  if (recover_source_ != 0) {
    g_source_remove(recover_source_);
  }
  for (const auto& [label, watched] : windows_) {
    g_signal_handlers_disconnect_by_data(watched.view, this);
  }
}

// An entry that already exists keeps last_page, last_crash and page_shown, so a replacement view
// inherits the window's history. The old view must still be a valid object here, as its handlers
// are disconnected through it.
void CrashRecovery::watch(const std::string& label, WebKitWebView* view) {
  Watched& watched = windows_[label];
  if (watched.view != nullptr) {
    g_signal_handlers_disconnect_by_data(watched.view, this);
  }
  watched.view = view;
  watched.alive = true;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

// A label already queued in ended_ may stay there; recover skips labels it no longer finds in
// windows_.
void CrashRecovery::forget(const std::string& label) {
  if (const auto found = windows_.find(label); found != windows_.end()) {
    g_signal_handlers_disconnect_by_data(found->second.view, this);
    windows_.erase(found);
  }
}

WebKitWebView* CrashRecovery::live_view() const {
  for (const auto& [label, watched] : windows_) {
    if (watched.alive) {
      return watched.view;
    }
  }
  return nullptr;
}

CrashRecovery::Watched* CrashRecovery::find(WebKitWebView* view) {
  for (auto& [label, watched] : windows_) {
    if (watched.view == view) {
      return &watched;
    }
  }
  return nullptr;
}

void CrashRecovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  Watched* watched = static_cast<CrashRecovery*>(self)->find(view);
  if (watched == nullptr || (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_STARTED)) {
    return;
  }
  // The program's own pages (the crash page, a failed load's) stand in about:blank; only real
  // pages are worth coming back to. Until one commits, the page the window set out to load is.
  const gchar* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || !g_str_has_prefix(uri, "https:")) {
    return;
  }
  if (event == WEBKIT_LOAD_STARTED) {
    // Fills the gap only while nothing has committed, so a later load that starts but never
    // commits cannot displace the page known to work.
    if (watched->last_page.empty()) {
      watched->last_page = uri;
    }
    return;
  }
  watched->last_page = uri;
  watched->page_shown = false;
  // A view left ended that the user loads again runs in a process of its own.
  watched->alive = true;
}

void CrashRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  auto* recovery = static_cast<CrashRecovery*>(self);
  Watched* watched = recovery->find(view);
  if (watched == nullptr || !watched->alive) {
    return;
  }
  // Makes a second report for the same view return early above, so a label is queued once per end.
  watched->alive = false;
  for (const auto& [label, each] : recovery->windows_) {
    // Watched does not know its own label, so the map is searched for the entry at this address.
    if (&each == watched) {
      recovery->ended_.push_back(label);
    }
  }
  recovery->reason_ = reason;
  // If three views end together, the first schedules the callback and the other two only add their
  // labels; recover then runs once with all three.
  if (recovery->recover_source_ == 0) {
    recovery->recover_source_ = g_idle_add(on_recover, recovery);
  }
}

gboolean CrashRecovery::on_recover(gpointer self) {
  auto* recovery = static_cast<CrashRecovery*>(self);
  recovery->recover_source_ = 0;
  recovery->recover();
  return G_SOURCE_REMOVE;
}

void CrashRecovery::recover() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<CrashedWindow> crashed;
  // An admin view in a process that still runs, if any, else the first one brought back: the
  // others join its process.
  WebKitWebView* related = live_view();
  // Empties the member before any view is replaced, so an end reported during the loop is queued
  // for a new callback and not mixed into this batch.
  std::vector<std::string> ended = std::exchange(ended_, {});
  // In the order the windows were opened: "main", then main-1, main-2, ..., main-10.
  std::ranges::sort(ended, [](const std::string& a, const std::string& b) {
    // Shorter labels sort first, which puts main-2 (6 characters) before main-10 (7); plain text
    // order would reverse them.
    return std::pair(a.size(), a) < std::pair(b.size(), b);
  });
  for (const std::string& label : ended) {
    const auto found = windows_.find(label);
    if (found == windows_.end() || !open_windows_.is_open(label)) {
      continue;  // closed meanwhile
    }
    Watched& watched = found->second;
    // Must come before last_crash is overwritten, or each crash would seem to follow another at no
    // distance.
    const CrashResponse response = crash_response(watched.last_crash, now, watched.page_shown);
    watched.last_crash = now;
    const std::string page = watched.last_page;
    crashed.push_back(CrashedWindow{.label = label, .response = response, .page = page});
    if (response == CrashResponse::leave) {
      continue;
    }
    WebKitWebView* view = open_windows_.replace_view(label, related);
    // With no live view, the first replacement is made with a null related view and then serves as
    // the one the rest join.
    if (related == nullptr) {
      related = view;
    }
    if (response == CrashResponse::reload) {
      if (!page.empty()) {
        webkit_web_view_load_uri(view, page.c_str());
      }
      continue;
    }
    // Stays set until on_load_changed sees an https page commit, so a further crash is judged
    // knowing the fault page was up.
    watched.page_shown = true;
    show_fault_page(view, FaultPage{.title = "This page stopped working",
                                    .message = "The admin page crashed twice in a row, so it was "
                                               "not loaded again by itself.",
                                    .button = "Reload",
                                    .target = page,
                                    .note = ""});
  }
  // One line covers the batch, with the reason reported last.
  if (!crashed.empty()) {
    log_error(crash_line(reason_text(reason_), crashed));
  }
}

}  // namespace quorbit::shell::gtk
