#include "shell/gtk/windows/native_window.hpp"

#include <utility>

#include "shell/gtk/downloads/downloads.hpp"
#include "shell/gtk/menus/menu_bar.hpp"
#include "shell/gtk/pages/load_progress.hpp"
#include "shell/gtk/pages/page_bridge.hpp"
#include "shell/gtk/pages/page_guards.hpp"
#include "shell/gtk/pages/print.hpp"
#include "shell/gtk/pages/script_dialogs.hpp"
#include "shell/gtk/web/crash_recovery.hpp"
#include "shell/gtk/web/web_context.hpp"
#include "shell/gtk/windows/find_bar.hpp"
#include "shell/gtk/windows/input_hold.hpp"
#include "shell/gtk/windows/popup_window.hpp"
#include "shell/gtk/windows/tab_handoff.hpp"
#include "shell/gtk/windows/window_geometry.hpp"
#include "shell/gtk/windows/window_host.hpp"
#include "shell/gtk/windows/window_memory_store.hpp"
#include "shell/gtk/windows/window_zoom.hpp"

namespace quorbit::shell::gtk {
namespace {

std::string action_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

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

}  // namespace

NativeWindow::NativeWindow(WindowHost& app, WindowRequest request, WebKitWebContext* context,
                           bool view_later)
    : app_(app),
      label_(request.declaration.label),
      handlers_(std::move(request.handlers)),
      window_(gtk_application_window_new(app.application())),
      context_(context) {
  const WindowDeclaration& declaration = request.declaration;
  settings_ = make_web_settings(declaration, request.user_agent);
  content_ = make_content_manager(app.bridge(), request.document_start_script);

  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, declaration.title.c_str());
  restore_window_geometry(window, app.window_memory(), label_, declaration.width,
                          declaration.height, declaration.center);
  GdkGeometry minimum{};
  minimum.min_width = declaration.min_width;
  minimum.min_height = declaration.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  // The page fills the window below the find bar, which sits hidden above it until asked for.
  content_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), content_box_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(content_.get(), PageBridge::message_signal(), G_CALLBACK(on_script_message),
                   this);
  if (view_later) {
    start_url_ = declaration.url.value;
    build_source_ = g_idle_add(on_build_view, this);
  } else {
    build_web_view(app_.crash_recovery().live_view());
    load_first_page(declaration.url.value);
  }
  gtk_widget_show_all(window_);
  keep_input_held();
}

void NativeWindow::keep_input_held() {
  if (const auto& hold = app_.input_hold()) {
    hold_window_input(GTK_WINDOW(window_), *hold);
  }
}

gboolean NativeWindow::on_build_view(gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  native->build_source_ = 0;
  native->build_web_view(native->app_.crash_recovery().live_view());
  native->load_first_page(native->start_url_);
  native->keep_input_held();
  return G_SOURCE_REMOVE;
}

void NativeWindow::load_first_page(const std::string& url) {
  webkit_web_view_load_uri(web_view_.get(), url.c_str());
  // The find bar's entry is the first text of a run: making it waits for the system's font
  // set-up, which Pango runs on a thread of its own. Made after the page is asked for, it waits
  // while the page's web process starts, which then starts sooner.
  add_find_bar(GTK_APPLICATION_WINDOW(window_), GTK_BOX(content_box_), web_view_.get());
}

void NativeWindow::load(const std::string& url) {
  if (web_view_) {
    webkit_web_view_load_uri(web_view_.get(), url.c_str());
  } else {
    start_url_ = url;
  }
}

void NativeWindow::build_web_view(WebKitWebView* related) {
  // Each window keeps a content manager of its own, so a page call arrives on its window's
  // manager only and is told apart by window; the related view only puts the page in the same
  // process as the other admin windows, which saves a whole web process per window.
  // (A related view takes the context of the view it relates to.)
  web_view_ = retain(WEBKIT_WEB_VIEW(
      related != nullptr
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings_.get(),
                         "user-content-manager", content_.get(), nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings_.get(),
                         "user-content-manager", content_.get(), nullptr)));
  gtk_box_pack_start(GTK_BOX(content_box_), GTK_WIDGET(web_view_.get()), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(web_view_.get()));
  // The window's actions act on its current view: made again for a view that replaces another.
  auto* window = GTK_APPLICATION_WINDOW(window_);
  add_window_actions(window, web_view_.get());
  set_find_bar_view(window, web_view_.get());
  add_zoom(window, web_view_.get(), app_.window_memory(), label_);
  add_print(window, web_view_.get());

  g_signal_connect(web_view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(web_view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_.get(), "script-dialog", G_CALLBACK(show_script_dialog), nullptr);
  handle_page_print(web_view_.get());
  guard_page(web_view_.get());
  app_.crash_recovery().watch(label_, web_view_.get());
  load_failure_ = std::make_unique<LoadFailureView>(web_view_.get(), label_);
  add_load_progress(web_view_.get());
  keep_keys_handed_back_by_the_page(GTK_WINDOW(window_), web_view_.get());
  // The page takes the window's keys, also when the view comes after the window was shown or
  // in place of one that had them.
  gtk_widget_grab_focus(GTK_WIDGET(web_view_.get()));
}

void NativeWindow::replace_web_view(WebKitWebView* related) {
  // Held until the new view is in place, so every handler can still be taken off it.
  const GObjectPtr<WebKitWebView> old = std::move(web_view_);
  load_failure_.reset();
  g_signal_handlers_disconnect_by_data(old.get(), this);
  // The window's box holds the view inside the load progress bar's overlay.
  GtkWidget* holder = GTK_WIDGET(old.get());
  while (gtk_widget_get_parent(holder) != content_box_) {
    holder = gtk_widget_get_parent(holder);
  }
  gtk_widget_destroy(holder);
  build_web_view(related);
  keep_input_held();
}

NativeWindow::~NativeWindow() {
  if (build_source_ != 0) {
    g_source_remove(build_source_);
  }
  app_.crash_recovery().forget(label_);
  if (web_view_) {
    g_signal_handlers_disconnect_by_data(web_view_.get(), this);
  }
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
  const bool page_agreed = std::exchange(native->page_agreed_to_close_, false);
  if (event.close_prevented) {
    return TRUE;
  }
  if (page_agreed || !native->web_view_) {
    return FALSE;
  }
  // As a browser does before it closes a tab, the page is asked first: it may hold unsaved input.
  // Once it agreed, the window is closed again and the handler decides afresh, since another
  // window may have gone meanwhile and made this one the last.
  WindowHost& app = native->app_;
  const std::string label = native->label_;
  WebKitWebView* view = native->web_view();
  app.ask_page_before_closing(label, view, [&app, label, view] {
    NativeWindow* window = app.find_native(label);
    if (window != nullptr && window->web_view() == view) {
      window->page_agreed_to_close_ = true;
      gtk_window_close(window->window());
    }
  });
  return TRUE;
}

void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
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

gboolean NativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  native->focused_ = (event->new_window_state & GDK_WINDOW_STATE_FOCUSED) != 0;
  if ((event->changed_mask & GDK_WINDOW_STATE_FOCUSED) != 0 && native->focused_) {
    native->app_.admin_window_took_focus();
  }
  return FALSE;
}

bool NativeWindow::shown() const {
  return gtk_widget_get_visible(window_) != FALSE;
}

bool NativeWindow::appears_focused() const {
  return shown() && focused_;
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
      return save_unshowable_response(WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

bool NativeWindow::decide_navigation(WebKitPolicyDecision* decision) {
  if (!handlers_.navigation) {
    return false;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  if (handlers_.navigation(action_uri(action), webkit_navigation_action_is_user_gesture(action)) ==
      NavigationDecision::allow) {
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
  if (!native->handlers_.new_window) {
    return nullptr;
  }
  const std::string uri = action_uri(action);
  const bool approved = !native->approved_popup_url_.empty() && uri == native->approved_popup_url_;
  native->approved_popup_url_.clear();
  if (!approved) {
    native->app_.set_page_waiting(true);
    const NewWindowDecision decision =
        native->handlers_.new_window(uri, webkit_navigation_action_is_user_gesture(action));
    native->app_.set_page_waiting(false);
    if (decision != NewWindowDecision::allow) {
      return nullptr;
    }
  }
  return open_popup(web_view, native->app_, native->label_);
}

gboolean NativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  auto* native = static_cast<NativeWindow*>(self);
  native->app_.bridge().dispatch(native->label_, native->web_view(), message, reply);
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
    event = PageLoad::finished;
  } else {
    return;
  }
  const gchar* uri = webkit_web_view_get_uri(web_view);
  native->handlers_.page_load(native->app_.handle_for(native->label_), uri ? uri : "", event);
}

}  // namespace quorbit::shell::gtk
