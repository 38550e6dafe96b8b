#include "shell/gtk/page_closing.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"

namespace quorbit::shell::gtk {
namespace {

// Set on the web view being asked, for the time of its answer: its question finds this way back.
constexpr const char* asking_key = "quorbit-page-closing";

PageClosing* asker_of(WebKitWebView* view) {
  return static_cast<PageClosing*>(g_object_get_data(G_OBJECT(view), asking_key));
}

}  // namespace

PageClosing::PageClosing(GtkApplication* application, FindView find_view)
    : application_(application), find_view_(std::move(find_view)) {}

PageClosing::~PageClosing() {
  stop_asking_current();
  if (next_source_ != 0) {
    g_source_remove(next_source_);
  }
}

void PageClosing::ask(std::vector<std::string> labels, Verdict verdict) {
  verdicts_.push_back(std::move(verdict));
  if (verdicts_.size() > 1) {
    return;  // the pages are being asked already
  }
  waiting_.assign(labels.begin(), labels.end());
  // The session must not end under a question about unsaved input (a logout, a SIGTERM from the
  // session manager); where the session cannot wait, it ends the program as before.
  if (inhibit_cookie_ == 0) {
    inhibit_cookie_ = gtk_application_inhibit(application_, nullptr, GTK_APPLICATION_INHIBIT_LOGOUT,
                                              "An admin page may hold input that is not saved");
  }
  ask_next();
}

void PageClosing::ask_next() {
  while (!waiting_.empty()) {
    std::string label = std::move(waiting_.front());
    waiting_.pop_front();
    WebKitWebView* view = find_view_(label);
    if (view == nullptr) {
      continue;  // gone meanwhile, or its page is not made yet
    }
    current_label_ = std::move(label);
    current_view_ = retain(view);
    g_object_set_data(G_OBJECT(view), asking_key, this);
    g_signal_connect(view, "close", G_CALLBACK(on_close), this);
    timeout_source_ = g_timeout_add_seconds(answer_timeout_seconds, on_no_answer, this);
    // Emits "close" when the page agrees (at once when its web process is gone); a page that
    // keeps the user emits nothing, and its question's answer says so.
    webkit_web_view_try_close(view);
    return;
  }
  finish(std::nullopt);
}

void PageClosing::stop_asking_current() {
  if (timeout_source_ != 0) {
    g_source_remove(timeout_source_);
    timeout_source_ = 0;
  }
  if (current_view_) {
    g_signal_handlers_disconnect_by_data(current_view_.get(), this);
    g_object_set_data(G_OBJECT(current_view_.get()), asking_key, nullptr);
    current_view_.reset();
  }
}

void PageClosing::finish(const std::optional<std::string>& kept_by) {
  stop_asking_current();
  waiting_.clear();
  // A page the user stayed on keeps the session from ending until the pages next agree: a session
  // manager that saw the hold go would take it as leave to log out, and the input would be lost.
  if (!kept_by && inhibit_cookie_ != 0) {
    gtk_application_uninhibit(application_, inhibit_cookie_);
    inhibit_cookie_ = 0;
  }
  // A verdict may ask again (a quit that follows a refused restart): it starts afresh.
  auto verdicts = std::move(verdicts_);
  verdicts_.clear();
  for (const auto& verdict : verdicts) {
    verdict(kept_by);
  }
}

void PageClosing::on_close(WebKitWebView*, gpointer self) {
  auto* closing = static_cast<PageClosing*>(self);
  closing->stop_asking_current();
  // The next page is asked from the main loop: "close" may come from inside try_close.
  if (closing->next_source_ == 0) {
    closing->next_source_ = g_idle_add(on_next, closing);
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
                        closing->current_label_, answer_timeout_seconds));
  closing->stop_asking_current();
  closing->ask_next();
  return G_SOURCE_REMOVE;
}

bool PageClosing::question_opened(WebKitWebView* view) {
  PageClosing* closing = asker_of(view);
  if (closing == nullptr) {
    return false;
  }
  // The user may take as long as they like over it.
  if (closing->timeout_source_ != 0) {
    g_source_remove(closing->timeout_source_);
    closing->timeout_source_ = 0;
  }
  return true;
}

void PageClosing::question_answered(WebKitWebView* view, bool leave) {
  PageClosing* closing = asker_of(view);
  if (closing == nullptr) {
    return;
  }
  if (!leave) {
    closing->finish(closing->current_label_);
    return;
  }
  // The page's "close" follows; should it not come, the quit must not wait for it for ever.
  if (closing->timeout_source_ == 0) {
    closing->timeout_source_ = g_timeout_add_seconds(answer_timeout_seconds, on_no_answer, closing);
  }
}

}  // namespace quorbit::shell::gtk
