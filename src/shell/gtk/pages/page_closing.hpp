#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/desktop/session_client.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {

// Asks pages, one after another, whether they may close, before the program quits or restarts
// or a window closes: WebKit runs each page's beforeunload, which may put a question to the user.
// A verdict comes once, on the main thread: nothing when every page asked agreed, else the name
// of the window whose page kept the user. No page is closed here either way. While it asks, and
// after the user stayed on a page until the pages next agree, the session is asked not to log
// out. Main thread only.
class PageClosing {
 public:
  struct Page {
    std::string name;  // the window's label, or what names a popup
    GObjectPtr<WebKitWebView> view;
  };
  using Verdict = std::function<void(const std::optional<std::string>& kept_by)>;
  using ListPages = std::function<std::vector<Page>()>;

  PageClosing(SessionClient& session, ListPages all_pages);
  ~PageClosing();
  PageClosing(const PageClosing&) = delete;
  PageClosing& operator=(const PageClosing&) = delete;

  // Asks every page. A request made while every page is being asked, or is about to be, waits
  // for the same verdict.
  void ask_all(Verdict verdict);
  // Asks one page whose window is about to close, after whatever asking is under way.
  void ask_one(Page page, Verdict verdict);
  bool asking() const { return active_ || !rounds_.empty(); }
  // Whether this view is being asked now: what it says meanwhile belongs to the question.
  static bool is_being_asked(WebKitWebView* view);

  // From the page's question (its beforeunload dialog). Whether the page is being asked to close
  // by this program, rather than asking on a navigation of its own.
  static bool question_opened(WebKitWebView* view);
  // `leave` false: the user stays, and nothing closes. A question that went with its window
  // counts as leaving.
  static void question_answered(WebKitWebView* view, bool leave);

  // How long a page may take to agree or to ask while no dialog holds its web process up, so
  // that a page whose web process hangs cannot keep the program from quitting.
  static constexpr guint answer_timeout_seconds = 10;

 private:
  struct Round {
    std::optional<Page> only;  // none: every page
    std::vector<Verdict> verdicts;
  };

  static void on_answered(GObject* view, GAsyncResult* result, gpointer self);
  static void on_probed(GObject* view, GAsyncResult* result, gpointer);
  static gboolean on_no_answer(gpointer self);
  static gboolean on_next(gpointer self);

  void start_round();
  void ask_next();
  // Sends every page still to be asked a request of its own, behind the request to close just
  // sent: one whose web process hangs on that request does not answer it either.
  void probe_waiting();
  // The pages whose probe has not come back since the page being asked was: their web process is
  // the one that stopped answering, and waiting on each of them in turn would only add its time.
  void pass_over_unanswered();
  void page_agreed();
  // Runs the clock for the page being asked, unless a dialog holds the pages up.
  void wait_for_answer();
  void dialogs_changed(bool any_open);
  void stop_asking_current();
  void finish(const std::optional<std::string>& kept_by);

  SessionClient& session_;  // the application's, which outlives this object
  ListPages all_pages_;
  std::deque<Round> rounds_;
  std::deque<Page> waiting_;
  Page current_;
  GObjectPtr<GCancellable> answer_wait_;
  GObjectPtr<GCancellable> probe_wait_;
  bool answered_ = false;  // the page has dealt with the request to close
  bool question_open_ = false;
  guint timeout_source_ = 0;
  guint next_source_ = 0;
  bool holding_logout_ = false;
  bool active_ = false;        // the front round is being asked
  bool kept_by_user_ = false;  // a page kept the user when every page was last asked
};

}  // namespace quorbit::shell::gtk
