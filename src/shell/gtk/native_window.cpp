/*
 * Builds a toplevel around one web view and turns the signals of both into calls on the
 * application and on the handlers the window was requested with. The constructor connects
 * everything before it starts the first load, so no early signal is missed. Static callbacks get
 * the object back from their data pointer, which is why they have to be disconnected before the
 * object goes. A window ends either through GTK's destroy signal, which unregisters it, or through
 * the destructor, which destroys the toplevel itself; destroyed_ tells the two apart.
 */
#include "shell/gtk/native_window.hpp"

#include "shell/gtk/downloads.hpp"
#include "shell/gtk/find_bar.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/load_progress.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/popup_window.hpp"
#include "shell/gtk/print.hpp"
#include "shell/gtk/script_dialogs.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/window_geometry.hpp"
#include "shell/gtk/window_zoom.hpp"

namespace quorbit::shell::gtk {
namespace {

// The text is copied, so it stays valid after the action is gone. A missing request or URI gives
// an empty string, which handlers then receive as the URL.
std::string action_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// The bridge is installed before the view exists, so its message handlers are in place for the
// first page. The script runs at document start in the top frame only: embedded frames do not get
// it. The manager holds its own reference to the script, hence the unref.
GObjectPtr<WebKitUserContentManager> make_content_manager(PageBridge& bridge,
                                                          const std::string& script) {
  auto manager = adopt(webkit_user_content_manager_new());
  bridge.install(manager.get());
  if (!script.empty()) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  return manager;
}

// Location, camera, microphone, notifications and the rest: an admin window grants no page
// permission; native notifications come only through the program's own command.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

// Only the handlers are moved out of the request; its declaration, user agent and script are still
// read in the body.
NativeWindow::NativeWindow(GtkApp& app, WindowRequest request, WebKitWebContext* context)
    : app_(app),
      label_(request.declaration.label),
      handlers_(std::move(request.handlers)),
      window_(gtk_application_window_new(app.application())) {
  const WindowDeclaration& declaration = request.declaration;
  auto settings = make_web_settings(declaration, request.user_agent);
  content_ = make_content_manager(app.bridge(), request.document_start_script);
  // Context and content manager can be set only while the view is constructed, so they are passed
  // here as properties. The view is retained because a new widget has no reference of its own to
  // adopt, and the member's reference keeps it valid for the destructor even after the toplevel is
  // destroyed.
  web_view_ = retain(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
                   "user-content-manager", content_.get(), nullptr)));

  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, declaration.title.c_str());
  restore_window_geometry(window, app.window_memory(), label_, declaration.width,
                          declaration.height, declaration.center);
  GdkGeometry minimum{};
  minimum.min_width = declaration.min_width;
  minimum.min_height = declaration.min_height;
  // Only the minimum size is flagged as set, so GTK ignores the zeros in the other fields.
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(web_view_.get()), TRUE, TRUE, 0);
  add_window_actions(GTK_APPLICATION_WINDOW(window_), web_view_.get());
  add_find_bar(GTK_APPLICATION_WINDOW(window_), GTK_BOX(content), web_view_.get());
  add_zoom(GTK_APPLICATION_WINDOW(window_), web_view_.get(), app.window_memory(), label_);
  add_print(GTK_APPLICATION_WINDOW(window_), web_view_.get());

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(web_view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(web_view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_.get(), "script-dialog", G_CALLBACK(show_script_dialog), nullptr);
  g_signal_connect(web_view_.get(), "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(content_.get(), PageBridge::message_signal(), G_CALLBACK(on_script_message),
                   this);
  // Both helpers have to exist before the load below: on_load_changed asks load_failure_ without a
  // null check.
  crash_recovery_ = std::make_unique<CrashRecovery>(web_view_.get(), label_);
  load_failure_ = std::make_unique<LoadFailureView>(web_view_.get(), label_);
  add_load_progress(web_view_.get());

  webkit_web_view_load_uri(web_view_.get(), declaration.url.value.c_str());
  gtk_widget_show_all(window_);
}

// The handlers go first, so that destroying the toplevel here does not run on_destroy, which would
// unregister the window a second time. After a destroy that GTK began, window_ is no longer
// touched. The members follow in reverse order of declaration, so the crash and failure helpers
// are gone before this object's reference to the web view is dropped.
NativeWindow::~NativeWindow() {
  g_signal_handlers_disconnect_by_data(web_view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (!destroyed_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  WindowEvent event{.kind = WindowEvent::Kind::close_requested};
  native->app_.dispatch_window_event(native->label_, event);
  // The dispatch has run by now, and close_prevented holds the program's answer. TRUE keeps the
  // window open; FALSE lets GTK go on to destroy it, which leads to on_destroy.
  return event.close_prevented ? TRUE : FALSE;
}

void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  // Set before the window is unregistered: the destructor runs within that call and must not
  // destroy the toplevel again.
  native->destroyed_ = true;
  // The toplevel may still signal while it is torn down; none of that may reach this object once
  // the registry has deleted it.
  g_signal_handlers_disconnect_by_data(native->window_, native);
  WindowEvent event{.kind = WindowEvent::Kind::destroyed};
  native->app_.dispatch_window_event(native->label_, event);
  // Last use of this object: the registry deletes it.
  native->app_.unregister_window(native->label_);
}

void NativeWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  WindowEvent event{.kind = WindowEvent::Kind::focus_changed,
                    .focused = gtk_window_is_active(native->window()) != FALSE};
  native->app_.dispatch_window_event(native->label_, event);
}

gboolean NativeWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return native->decide_navigation(decision) ? TRUE : FALSE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return native->decide_new_window(decision) ? TRUE : FALSE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // A response is decided without the window's handlers.
      return save_unshowable_response(WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
    default:
      // FALSE leaves the decision to WebKit's default handling; TRUE says it has been made here.
      return FALSE;
  }
}

bool NativeWindow::decide_navigation(WebKitPolicyDecision* decision) {
  // With no handler the window has no opinion, and WebKit's default applies.
  if (!handlers_.navigation) {
    return false;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  if (handlers_.navigation(action_uri(action), webkit_navigation_action_is_user_gesture(action)) ==
      NavigationDecision::allow) {
    // Once this method returns true nobody else settles the decision, so each branch must either
    // use or ignore it.
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return true;
}

bool NativeWindow::decide_new_window(WebKitPolicyDecision* decision) {
  if (!handlers_.new_window) {
    return false;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string uri = action_uri(action);
  if (handlers_.new_window(uri, webkit_navigation_action_is_user_gesture(action)) ==
      NewWindowDecision::allow) {
    // Kept for on_create, which WebKit calls next for the same URL. A later approval overwrites an
    // earlier one.
    approved_popup_url_ = uri;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return true;
}

GtkWidget* NativeWindow::on_create(WebKitWebView* web_view, WebKitNavigationAction* action,
                                   gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  // Without a handler no popup opens at all: null tells WebKit that there is no new view.
  if (!native->handlers_.new_window) {
    return nullptr;
  }
  const std::string uri = action_uri(action);
  // If a link to URL A was approved and A is now created, the handler is not asked again. If B
  // arrives instead, B is asked about on its own. The check for an empty approval matters for a
  // popup without a URL: its empty text would otherwise equal the empty member and count as
  // approved.
  const bool approved = !native->approved_popup_url_.empty() && uri == native->approved_popup_url_;
  // Cleared whatever the outcome, so one approval opens at most one popup.
  native->approved_popup_url_.clear();
  if (!approved && native->handlers_.new_window(uri, webkit_navigation_action_is_user_gesture(
                                                         action)) != NewWindowDecision::allow) {
    return nullptr;
  }
  return open_popup(web_view, native->app_);
}

gboolean NativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  native->app_.bridge().dispatch(native->label_, native->web_view(), message, reply);
  // TRUE tells WebKit that the message is handled; the reply object went to the bridge along with
  // the message.
  return TRUE;
}

void NativeWindow::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent load_event,
                                   gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  if (!native->handlers_.page_load) {
    return;
  }
  PageLoad event;
  if (load_event == WEBKIT_LOAD_STARTED) {
    event = PageLoad::started;
  } else if (load_event == WEBKIT_LOAD_FINISHED && !native->load_failure_->load_failed()) {
    // WebKit reports a failed load as finished too, after its failure signal. Such a load reaches
    // the handler as started with no finished after it. Redirects and commits are not reported.
    event = PageLoad::finished;
  } else {
    return;
  }
  const gchar* uri = webkit_web_view_get_uri(web_view);
  native->handlers_.page_load(native->app_.handle_for(native->label_), uri ? uri : "", event);
}

}  // namespace quorbit::shell::gtk
