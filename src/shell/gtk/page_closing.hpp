#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace quorbit::shell::gtk {

// Asks the admin pages, one after another, whether they may close, before the program quits or
// restarts: WebKit runs each page's beforeunload, which may put a question to the user. The
// verdict comes once, on the main thread: nothing when every page agreed, else the label of the
// window whose page kept the user. No page is closed either way. While it asks, and after the
// user stayed on a page until the pages next agree, the session is asked not to log out. Main
// thread only.
class PageClosing {
 public:
  using Verdict = std::function<void(const std::optional<std::string>& kept_by)>;
  using FindView = std::function<WebKitWebView*(const std::string& label)>;

  PageClosing(GtkApplication* application, FindView find_view);
  ~PageClosing();
  PageClosing(const PageClosing&) = delete;
  PageClosing& operator=(const PageClosing&) = delete;

  // Asks the pages of these windows. A request made while the pages are being asked waits for
  // the same verdict.
  void ask(std::vector<std::string> labels, Verdict verdict);
  bool asking() const { return !verdicts_.empty(); }

  // From the page's question (its beforeunload dialog). Whether the page is being asked to close
  // by this program, rather than asking on a navigation of its own.
  static bool question_opened(WebKitWebView* view);
  // `leave` false: the user stays, and nothing closes. A question that went with its window
  // counts as leaving.
  static void question_answered(WebKitWebView* view, bool leave);

  // How long a page may take to agree or to ask, so that a page whose web process hangs cannot
  // keep the program from quitting.
  static constexpr guint answer_timeout_seconds = 10;

 private:
  static void on_close(WebKitWebView* view, gpointer self);
  static gboolean on_no_answer(gpointer self);
  static gboolean on_next(gpointer self);

  void ask_next();
  void stop_asking_current();
  void finish(const std::optional<std::string>& kept_by);

  GtkApplication* application_;  // the application's, which outlives this object
  FindView find_view_;
  std::deque<std::string> waiting_;
  std::vector<Verdict> verdicts_;
  std::string current_label_;
  GObjectPtr<WebKitWebView> current_view_;
  guint timeout_source_ = 0;
  guint next_source_ = 0;
  guint inhibit_cookie_ = 0;
};

}  // namespace quorbit::shell::gtk
