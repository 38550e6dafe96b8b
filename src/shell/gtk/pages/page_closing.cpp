#include "shell/gtk/pages/page_closing.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "shell/gtk/pages/open_dialogs.hpp"

namespace quorbit::shell::gtk {
namespace {

// Whether an empty script run in the page came back, as a value or as an error of its web
// process; not when it was cancelled (the page is no longer asked).
bool script_came_back(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  const auto value =
      adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const GErrorPtr owned(error);
  return !(owned && g_error_matches(owned.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED));
}

// Set on the web view being asked, for the time of its answer: its question finds this way back.
constexpr const char* asking_key = "quorbit-page-closing";
// Set on a web view still to be asked once its web process has answered since the page being
// asked was sent its request to close.
constexpr const char* answering_key = "quorbit-page-closing-answering";

PageClosing* asker_of(WebKitWebView* view) {
  return static_cast<PageClosing*>(g_object_get_data(G_OBJECT(view), asking_key));
}

}  // namespace

PageClosing::PageClosing(SessionClient& session, ListPages all_pages)
    : session_(session), all_pages_(std::move(all_pages)) {
  OpenDialogs::set_listener([this](bool any_open) { dialogs_changed(any_open); });
}

PageClosing::~PageClosing() {
  OpenDialogs::set_listener(nullptr);
  stop_asking_current();
  if (next_source_ != 0) {
    g_source_remove(next_source_);
  }
}

void PageClosing::ask_all(Verdict verdict) {
  for (auto& round : rounds_) {
    if (!round.only) {
      round.verdicts.push_back(std::move(verdict));
      return;
    }
  }
  rounds_.push_back(Round{std::nullopt, {}});
  rounds_.back().verdicts.push_back(std::move(verdict));
  if (!active_) {
    start_round();
  }
}

void PageClosing::ask_one(Page page, Verdict verdict) {
  rounds_.push_back(Round{std::move(page), {}});
  rounds_.back().verdicts.push_back(std::move(verdict));
  if (!active_) {
    start_round();
  }
}

bool PageClosing::is_being_asked(WebKitWebView* view) {
  return asker_of(view) != nullptr;
}

void PageClosing::start_round() {
  active_ = true;
  Round& round = rounds_.front();
  // The session must not end under a question about unsaved input (a logout, a SIGTERM from the
  // session manager); where the session cannot wait, it ends the program as before.
  if (!holding_logout_) {
    holding_logout_ = true;
    session_.hold_logout("An admin page may hold input that is not saved");
  }
  waiting_.clear();
  if (round.only) {
    waiting_.push_back(std::move(*round.only));
  } else {
    for (auto& page : all_pages_()) {
      waiting_.push_back(std::move(page));
    }
  }
  ask_next();
}

void PageClosing::ask_next() {
  while (!waiting_.empty()) {
    Page page = std::move(waiting_.front());
    waiting_.pop_front();
    if (!page.view || !GTK_IS_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(page.view.get())))) {
      continue;  // its window went meanwhile, or its page is not made yet
    }
    current_ = std::move(page);
    answered_ = false;
    question_open_ = false;
    WebKitWebView* view = current_.view.get();
    g_object_set_data(G_OBJECT(view), asking_key, this);
    answer_wait_ = adopt(g_cancellable_new());
    // Has the page run its beforeunload, which may put the question. WebKit also emits "close"
    // for a page that has not answered within 50 ms, whatever it would have said (a busy
    // machine, a page held up by a dialog), so "close" is no answer. The web process takes a
    // page's requests in order: once this empty script has run, the page has dealt with the
    // request to close, and any question it asked has had its answer.
    webkit_web_view_try_close(view);
    webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, answer_wait_.get(),
                                        on_answered, this);
    probe_waiting();
    wait_for_answer();
    return;
  }
  finish(std::nullopt);
}

void PageClosing::probe_waiting() {
  if (probe_wait_) {
    g_cancellable_cancel(probe_wait_.get());
  }
  probe_wait_ = adopt(g_cancellable_new());
  for (const auto& page : waiting_) {
    if (page.view) {
      g_object_set_data(G_OBJECT(page.view.get()), answering_key, nullptr);
      webkit_web_view_evaluate_javascript(page.view.get(), "0", -1, nullptr, nullptr,
                                          probe_wait_.get(), on_probed, nullptr);
    }
  }
}

void PageClosing::on_probed(GObject* view, GAsyncResult* result, gpointer) {
  // A web process that is gone has answered too: it has nothing left to hold the page up.
  if (!script_came_back(view, result)) {
    return;  // a later probe, or none, counts
  }
  g_object_set_data(view, answering_key, GINT_TO_POINTER(1));
}

void PageClosing::pass_over_unanswered() {
  std::erase_if(waiting_, [](const Page& page) {
    if (!page.view || !GTK_IS_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(page.view.get()))) ||
        g_object_get_data(G_OBJECT(page.view.get()), answering_key) != nullptr) {
      return false;
    }
    log_error(fmt::format("the page in window {} did not answer within {} s; closing without it",
                          page.name, answer_timeout_seconds));
    return true;
  });
}

void PageClosing::wait_for_answer() {
  if (timeout_source_ != 0 || !current_.view) {
    return;
  }
  // A dialog holds the web process, and every page with it, until the user answers it: the user
  // must see it, and no clock runs meanwhile.
  if (OpenDialogs::any()) {
    OpenDialogs::bring_forward();
    return;
  }
  timeout_source_ = g_timeout_add_seconds(answer_timeout_seconds, on_no_answer, this);
}

void PageClosing::dialogs_changed(bool any_open) {
  if (!current_.view) {
    return;
  }
  if (any_open && timeout_source_ != 0) {
    g_source_remove(timeout_source_);
    timeout_source_ = 0;
  } else if (!any_open) {
    wait_for_answer();
  }
}

void PageClosing::on_answered(GObject* view, GAsyncResult* result, gpointer self) {
  // Any failure but a cancel (a web process that is gone) means the page has nothing left to ask.
  if (!script_came_back(view, result)) {
    return;  // no longer asked; `self` may be gone
  }
  auto* closing = static_cast<PageClosing*>(self);
  closing->answered_ = true;
  if (!closing->question_open_) {
    closing->page_agreed();
  }
}

void PageClosing::page_agreed() {
  stop_asking_current();
  if (next_source_ == 0) {
    next_source_ = g_idle_add(on_next, this);
  }
}

gboolean PageClosing::on_next(gpointer self) {
  auto* closing = static_cast<PageClosing*>(self);
  closing->next_source_ = 0;
  closing->ask_next();
  return G_SOURCE_REMOVE;
}

gboolean PageClosing::on_no_answer(gpointer self) {
  auto* closing = static_cast<PageClosing*>(self);
  closing->timeout_source_ = 0;
  log_error(fmt::format("the page in window {} did not answer within {} s; closing without it",
                        closing->current_.name, answer_timeout_seconds));
  closing->stop_asking_current();
  closing->pass_over_unanswered();
  closing->ask_next();
  return G_SOURCE_REMOVE;
}

void PageClosing::stop_asking_current() {
  if (timeout_source_ != 0) {
    g_source_remove(timeout_source_);
    timeout_source_ = 0;
  }
  if (answer_wait_) {
    g_cancellable_cancel(answer_wait_.get());
    answer_wait_.reset();
  }
  if (current_.view) {
    g_object_set_data(G_OBJECT(current_.view.get()), asking_key, nullptr);
    current_.view.reset();
  }
  question_open_ = false;
}

void PageClosing::finish(const std::optional<std::string>& kept_by) {
  stop_asking_current();
  waiting_.clear();
  if (probe_wait_) {
    g_cancellable_cancel(probe_wait_.get());
    probe_wait_.reset();
  }
  if (next_source_ != 0) {
    g_source_remove(next_source_);
    next_source_ = 0;
  }
  Round round = std::move(rounds_.front());
  rounds_.pop_front();
  active_ = false;
  if (!round.only) {
    kept_by_user_ = kept_by.has_value();
  }
  // A verdict may ask again (a quit that follows a refused restart): it starts afresh.
  for (const auto& verdict : round.verdicts) {
    verdict(kept_by);
  }
  if (!active_ && !rounds_.empty()) {
    start_round();
    return;
  }
  // A page the user stayed on keeps the session from ending until the pages next agree: a session
  // manager that saw the hold go would take it as leave to log out, and the input would be lost.
  if (!asking() && !kept_by_user_ && holding_logout_) {
    session_.release_logout();
    holding_logout_ = false;
  }
}

bool PageClosing::question_opened(WebKitWebView* view) {
  PageClosing* closing = asker_of(view);
  if (closing == nullptr) {
    return false;
  }
  // The user may take as long as they like over it: it is an open dialog, and no clock runs.
  closing->question_open_ = true;
  return true;
}

void PageClosing::question_answered(WebKitWebView* view, bool leave) {
  PageClosing* closing = asker_of(view);
  if (closing == nullptr) {
    return;
  }
  closing->question_open_ = false;
  if (!leave) {
    closing->finish(closing->current_.name);
    return;
  }
  if (closing->answered_) {
    closing->page_agreed();
  }
  // Otherwise the page's own end of the request follows; the clock runs again once the question
  // has gone, should it not come.
}

}  // namespace quorbit::shell::gtk
