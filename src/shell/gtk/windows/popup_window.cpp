/*
 * Builds the web view for a page's popup and gives it a window only when WebKit says it is ready
 * to show. Until then the view exists alone, already registered with the host and with its policy,
 * dialog and closing handlers connected. Closing takes one of two paths, the user's request or the
 * page's own, and both end in destroying the toplevel; the view's destroy signal then takes it off
 * the host's list. View and window find what they need through object data: the view carries its
 * name, the window a plain pointer to the view.
 */
#include "shell/gtk/windows/popup_window.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>

#include "common/diagnostics.hpp"
#include "shell/gtk/pages/page_closing.hpp"
#include "shell/gtk/pages/page_guards.hpp"
#include "shell/gtk/pages/print.hpp"
#include "shell/gtk/pages/script_dialogs.hpp"
#include "shell/gtk/windows/input_hold.hpp"
#include "shell/gtk/windows/window_host.hpp"
#include "shell/windows/popup_policy.hpp"

namespace quorbit::shell::gtk {
namespace {

// All three parts must hold: WebKit returns TLS details for the page, there is a certificate, and
// no error flag is set. An https page whose certificate has expired therefore does not count.
bool is_secure(WebKitWebView* popup) {
  GTlsCertificate* certificate = nullptr;
  GTlsCertificateFlags errors{};
  return webkit_web_view_get_tls_info(popup, &certificate, &errors) && certificate != nullptr &&
         errors == 0;
}

void update_title(WebKitWebView* popup, GParamSpec*, gpointer window) {
  const gchar* uri = webkit_web_view_get_uri(popup);
  const gchar* title = webkit_web_view_get_title(popup);
  const std::string text = popup_title(uri != nullptr ? uri : "about:blank",
                                       title != nullptr ? title : "", is_secure(popup));
  gtk_window_set_title(GTK_WINDOW(window), text.c_str());
}

void on_load_changed(WebKitWebView* popup, WebKitLoadEvent event, gpointer window) {
  // Needed beside the notify handlers: a reload can change the certificate state while address and
  // title stay the same, and then neither of those runs.
  if (event == WEBKIT_LOAD_COMMITTED) {
    update_title(popup, nullptr, window);
  }
}

// Its name in the lines about asking it.
std::string name_of(WebKitWebView* popup) {
  const auto* name = static_cast<const gchar*>(g_object_get_data(G_OBJECT(popup), "quorbit-name"));
  return name != nullptr ? name : "popup";
}

// For a view without a parent, GTK returns the view itself as its toplevel. The type check turns
// that case into doing nothing, which covers a popup not shown yet and one whose window went
// before the page answered.
void destroy_window_of(WebKitWebView* popup) {
  if (GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(popup)); GTK_IS_WINDOW(window)) {
    gtk_widget_destroy(window);
  }
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer app) {
  auto* popup = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), "quorbit-popup"));
  // Held until the page has answered: the window may go meanwhile, and the view with it.
  auto held = std::make_shared<GObjectPtr<WebKitWebView>>(retain(popup));
  // The callback owns a reference to the view, not to the window, and looks the window up only
  // when it runs.
  static_cast<WindowHost*>(app)->ask_page_before_closing(
      name_of(popup), popup, [held] { destroy_window_of(held->get()); });
  // Stops GTK's default handler, which would destroy the window at once, before the page has
  // answered.
  return TRUE;
}

void show_when_ready(WebKitWebView* popup, gpointer app) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), app);
  int width = 600;
  int height = 700;
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
  // Both sides must be given, or neither counts: a page asking for 500 by 400 gets that, while one
  // giving only a width of 500 leaves the height at 0 and gets 600 by 700.
  if (geometry.width > 0 && geometry.height > 0) {
    width = geometry.width;
    height = geometry.height;
  }
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  // The padlock state is known once a load commits; the host and title may change on their own.
  g_signal_connect_object(popup, "notify::title", G_CALLBACK(update_title), window,
                          G_CONNECT_DEFAULT);
  // These connections are tied to the window's life, since the handlers write to it: GObject drops
  // them when the window goes, even if something still holds the view.
  g_signal_connect_object(popup, "notify::uri", G_CALLBACK(update_title), window,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(popup, "load-changed", G_CALLBACK(on_load_changed), window,
                          G_CONNECT_DEFAULT);
  // Address and title may have changed while the view had no window, before the handlers above
  // were connected.
  update_title(popup, nullptr, window);
  // In a box, where a notice can go above the page.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(popup), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // Not a reference: the window keeps the view alive as its child, and on_delete reads the pointer
  // back.
  g_object_set_data(G_OBJECT(window), "quorbit-popup", popup);
  gtk_widget_show_all(window);
  if (const auto& hold = static_cast<WindowHost*>(app)->input_hold()) {
    hold_window_input(GTK_WINDOW(window), *hold);
  }
}

// The page's own window.close(). WebKit also emits it for a page that is slow to answer a request
// to close, which is no leave to close while its question may still come.
void close_window(WebKitWebView* popup, gpointer) {
  if (!PageClosing::is_being_asked(popup)) {
    destroy_window_of(popup);
  }
}

void forget(WebKitWebView* popup, gpointer app) {
  static_cast<WindowHost*>(app)->forget_popup(popup);
}

// Settles main navigation requests itself and returns TRUE for them; for other kinds of decision
// FALSE leaves WebKit to its default.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer app) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const auto url = url::parse(uri != nullptr ? uri : "");
  // An address that does not parse is dropped, so `url` holds a value whenever the verdict is to
  // load or hand over.
  const PopupNavigation verdict = url ? popup_navigation_policy(*url) : PopupNavigation::drop;
  if (verdict == PopupNavigation::load) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Shared by both remaining verdicts: the popup stays on its present page, whether or not the
  // address then goes to the desktop.
  webkit_policy_decision_ignore(decision);
  if (verdict == PopupNavigation::hand_over) {
    // A copy of its own, because the error callback may run after `url` has gone out of scope.
    std::string href(url->href());
    static_cast<WindowHost*>(app)->open_with_default_handler(
        href, webkit_navigation_action_is_user_gesture(action) != FALSE,
        [href](const Error& error) {
          log_error(fmt::format("could not open {} in the browser: {}", href, error.message));
        });
  }
  return TRUE;
}

}  // namespace

// Called while WebKit waits for the view to answer a window.open. The signals are connected before
// returning, since ready-to-show comes only after WebKit has the view. The settings object is the
// opener's own, not a copy, so a later change to it reaches both. `app` is kept as a bare pointer
// in the handlers and must outlive the popup.
GtkWidget* open_popup(WebKitWebView* opener, WindowHost& app, const std::string& opener_label) {
  GtkWidget* popup =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                              webkit_web_view_get_settings(opener), nullptr));
  auto* view = WEBKIT_WEB_VIEW(popup);
  const std::string name = fmt::format("{}'s popup", opener_label);
  // The view owns this copy and frees it with itself. For the opener \"main\" it reads \"main's
  // popup\".
  g_object_set_data_full(G_OBJECT(popup), "quorbit-name", g_strdup(name.c_str()), g_free);
  app.add_popup(view, name);
  g_signal_connect(popup, "destroy", G_CALLBACK(forget), &app);
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(show_when_ready), &app);
  g_signal_connect(popup, "close", G_CALLBACK(close_window), nullptr);
  g_signal_connect(popup, "decide-policy", G_CALLBACK(decide_policy), &app);
  g_signal_connect(popup, "script-dialog", G_CALLBACK(show_script_dialog), nullptr);
  handle_page_print(view);
  guard_page(view);
  return popup;
}

}  // namespace quorbit::shell::gtk
