#include "shell/gtk/application/gtk_app.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/diagnostics.hpp"
#include "shell/gtk/desktop/activation.hpp"
#include "shell/gtk/desktop/terminal_signals.hpp"
#include "shell/gtk/menus/menu_bar.hpp"
#include "shell/gtk/pages/print.hpp"
#include "shell/gtk/support/main_thread.hpp"
#include "shell/gtk/web/rendering_environment.hpp"
#include "shell/gtk/web/web_context.hpp"
#include "shell/gtk/windows/input_hold.hpp"
#include "shell/gtk/windows/message_dialog.hpp"
#include "shell/gtk/windows/window_handle.hpp"
#include "shell/pages/process_commands.hpp"

namespace quorbit::shell::gtk {
GtkApp::GtkApp(GObjectPtr<GtkApplication> application, std::unique_ptr<Assembly> assembly,
               const AppConfig& config, const AccessRules& rules, std::string program_path,
               SandboxTrial sandbox, const SessionManagerName* session_manager)
    : application_(std::move(application)),
      assembly_(std::move(assembly)),
      config_(config),
      program_path_(std::move(program_path)),
      sandbox_(std::move(sandbox)),
      notifications_(config, G_APPLICATION(application_.get())),
      window_memory_(config.identifier),
      bridge_(
          *this, [this](const std::string& label) { return handle_for(label); }, rules),
      crash_recovery_(CrashRecovery::Windows{
          .is_open = [this](std::string_view label) { return find_native(label) != nullptr; },
          .replace_view =
              [this](std::string_view label, WebKitWebView* related) {
                NativeWindow* native = find_native(label);
                native->replace_web_view(related);
                return native->web_view();
              }}),
      session_(
          config.identifier, session_manager, [this] { ask_pages_at_logout(); },
          [this] { end_loop(0); }),
      page_closing_(session_, [this] { return pages(); }) {
  for (auto& command : assembly_->commands) {
    bridge_.add_command(std::move(command));
  }
  bridge_.add_command(notifications_.permission_query_command());
  for (auto& command : process_commands()) {
    bridge_.add_command(std::move(command));
  }
  notifications_.watch_admin_windows([this] {
    AdminWindows seen;
    for (const auto& [label, native] : windows_) {
      seen.shown = seen.shown || native->shown();
      seen.focused = seen.focused || native->appears_focused();
    }
    return seen;
  });
  g_signal_connect(application_.get(), "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
  // GTK announces a logout itself only where the desktop portal watches the session.
  g_signal_connect(application_.get(), "query-end", G_CALLBACK(on_query_end), this);
  session_.start(g_application_get_dbus_connection(G_APPLICATION(application_.get())));
}

GtkApp::~GtkApp() = default;

// Made for the first window, not at start: making it waits for the sandbox trial's answer, and
// until then the bus registration, the menu bar, the tray and the remembered windows are set up
// while the trial runs. The first web process starts with the first view either way.
WebKitWebContext* GtkApp::web_context() {
  if (!web_context_) {
    web_context_ = make_web_context(config_, sandbox_);
    downloads_.emplace(web_context_.get(), config_, notifications_);
  }
  return web_context_.get();
}

std::vector<WindowPtr> GtkApp::windows() {
  return call_on_main([this] {
    std::vector<WindowPtr> handles;
    handles.reserve(windows_.size());
    for (const auto& [label, native] : windows_) {
      handles.push_back(handle_for(label));
    }
    return handles;
  });
}

WindowPtr GtkApp::window(std::string_view label) {
  return call_on_main([this, label]() -> WindowPtr {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : handle_for(found->first);
  });
}

Result<WindowPtr> GtkApp::create_window(WindowRequest request) {
  return call_on_main([this, &request]() -> Result<WindowPtr> {
    const std::string label = request.declaration.label;
    if (windows_.contains(label)) {
      return fail(fmt::format("a window labelled {} already exists", label));
    }
    windows_.emplace(label, std::make_unique<NativeWindow>(*this, std::move(request), web_context(),
                                                           page_waiting_));
    return handle_for(label);
  });
}

namespace {

struct PendingLaunch {
  std::function<void(const Error&)> on_failure;
};

void launch_finished(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingLaunch> launch(static_cast<PendingLaunch*>(data));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    GErrorPtr owned(error);
    launch->on_failure(Error{owned->message});
  }
}

}  // namespace

void GtkApp::open_with_default_handler(const std::string& url, bool user_gesture,
                                       std::function<void(const Error&)> on_failure) {
  call_on_main([this, &url, user_gesture, &on_failure] {
    if (!hand_overs_.admit(user_gesture, std::chrono::steady_clock::now())) {
      log_error(fmt::format(
          "dropped {}: no user action asked for it, and {} went to the browser this minute",
          printable(url), HandOverLimit::per_minute));
      return;
    }
    auto context = launch_context_for_other_programs();
    auto launch = std::make_unique<PendingLaunch>(PendingLaunch{std::move(on_failure)});
    // The handler may run for as long as the browser it started: never wait for it here.
    g_app_info_launch_default_for_uri_async(url.c_str(), context.get(), nullptr, launch_finished,
                                            launch.release());
  });
}

Menu GtkApp::standard_menu_bar() {
  return linux_standard_menu_bar(config_.product_name);
}

Result<void> GtkApp::build_tray(TrayIconSpec spec) {
  return call_on_main([this, &spec]() -> Result<void> {
    if (tray_) {
      return fail("the tray icon exists already");
    }
    auto on_event = std::move(spec.on_event);
    tray_ = std::make_unique<StatusNotifierItem>(
        std::move(spec), [this](const std::string& id) { dispatch_menu_event(id); },
        [this, on_event = std::move(on_event)](const TrayIconEvent& event) {
          if (on_event) {
            on_event(*this, event);
          }
        });
    return tray_->start(g_application_get_dbus_connection(G_APPLICATION(application_.get())));
  });
}

std::vector<PageClosing::Page> GtkApp::pages() {
  std::vector<PageClosing::Page> pages;
  for (const auto& [label, native] : windows_) {
    if (WebKitWebView* view = native->web_view()) {
      pages.push_back({label, retain(view)});
    }
  }
  for (const auto& [name, view] : popups_) {
    // One not shown yet is still floating, WebKit's to hand over: not ours to take a hold on.
    if (GTK_IS_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)))) {
      pages.push_back({name, retain(view)});
    }
  }
  return pages;
}

void GtkApp::ask_pages_to_close(PagesAnswer answer) {
  call_on_main([this, &answer] { page_closing_.ask_all(std::move(answer)); });
}

void GtkApp::ask_page_before_closing(const std::string& name, WebKitWebView* view,
                                     std::function<void()> close) {
  page_closing_.ask_one({name, retain(view)},
                        [close = std::move(close)](const std::optional<std::string>& kept_by) {
                          if (!kept_by) {
                            close();
                          }
                        });
}

void GtkApp::add_popup(WebKitWebView* view, std::string name) {
  popups_.emplace_back(std::move(name), view);
}

void GtkApp::forget_popup(WebKitWebView* view) {
  std::erase_if(popups_, [view](const auto& popup) { return popup.second == view; });
}

void GtkApp::exit(int code) {
  ask_then_quit(false, code);
}

void GtkApp::quit_on_signal() {
  ask_then_quit(true, 0);
}

void GtkApp::ask_then_quit(bool by_signal, int code) {
  call_on_main([this, by_signal, code] {
    bool& waiting = by_signal ? signal_quit_waiting_ : quit_waiting_;
    if (waiting) {
      end_loop(code);
      return;
    }
    // A quit of the other kind already waits for the same answer.
    const bool joined = quit_waiting_ || signal_quit_waiting_;
    waiting = true;
    if (joined) {
      return;
    }
    page_closing_.ask_all([this, code](const std::optional<std::string>& kept_by) {
      quit_waiting_ = false;
      signal_quit_waiting_ = false;
      if (kept_by) {
        log_line(fmt::format("quit called off: the page in window {} keeps its unsaved input",
                             *kept_by));
        return;
      }
      end_loop(code);
    });
  });
}

void GtkApp::end_loop(int code) {
  call_on_main([this, code] {
    cancel_print_dialogs();
    exit_code_ = code;
    if (run_handler_) {
      run_handler_(*this, RunEvent::exit_requested);
    }
    g_application_quit(G_APPLICATION(application_.get()));
  });
}

void GtkApp::show_message_dialog(MessageDialogRequest request, MessageDialogAnswer answer) {
  call_on_main([this, &request, &answer] {
    NativeWindow* parent = request.parent_label ? find_native(*request.parent_label) : nullptr;
    gtk::show_message_dialog(parent ? parent->window() : nullptr, std::move(request),
                             std::move(answer));
  });
}

void GtkApp::restart() {
  // Asked again by an exit that waited for the installation, it ends the loop once.
  if (!restart_requested_.exchange(true)) {
    end_loop(restart_exit_code);
  }
  if (!on_main_thread()) {
    // The main thread starts the program again once the exit event has run; this thread waits
    // for the process image to go.
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
}

void GtkApp::hold_input(std::optional<std::string> reason) {
  post_to_main([this, reason = std::move(reason)] {
    input_hold_ = reason;
    for (const auto& [label, native] : windows_) {
      hold_window_input(native->window(), input_hold_);
    }
    for (const auto& [name, view] : popups_) {
      if (GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view)); GTK_IS_WINDOW(window)) {
        hold_window_input(GTK_WINDOW(window), input_hold_);
      }
    }
  });
}

Result<void> GtkApp::install_menu_bar() {
  if (!assembly_->menu_hook) {
    return {};
  }
  auto menu = assembly_->menu_hook(*this);
  if (!menu) {
    return std::unexpected(menu.error());
  }
  return install_application_menu(*this, *menu);
}

int GtkApp::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // This copy's own launch comes through here too; only later launches are handed over.
  if (!g_application_command_line_get_is_remote(command_line) ||
      !app->assembly_->second_instance_handler) {
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);
  const gchar* directory = g_application_command_line_get_cwd(command_line);
  // Answered from the main loop, once for all the launches that arrive meanwhile: the launch that
  // waits on the bus gets its answer at once, and a flood of them costs no thread and no window.
  // The window it brings back comes to the front with the launch's token.
  app->once_per_turn(
      "second-instance",
      [app, arguments = std::move(arguments), directory = std::string(directory ? directory : ""),
       token = launch_activation_token(command_line), at = std::chrono::steady_clock::now()] {
        use_activation_token(token);
        // The desktop may have launched the program for a click on one of its notifications: the
        // click's page goes to the window this launch brings back, with its token.
        app->notifications_.application_activated(at);
        app->assembly_->second_instance_handler(*app, arguments, directory);
      });
  return 0;
}

void GtkApp::on_activate(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  app->once_per_turn("reopen", [app, at = std::chrono::steady_clock::now()] {
    app->notifications_.application_activated(at);
    if (app->run_handler_) {
      app->run_handler_(*app, RunEvent::reopen);
    }
  });
}

void GtkApp::on_query_end(GtkApplication*, gpointer self) {
  static_cast<GtkApp*>(self)->ask_pages_at_logout();
}

void GtkApp::ask_pages_at_logout() {
  // The session is about to end: the pages are asked now, while the session waits for them. The
  // end itself (or its cancellation) comes from the session, so nothing quits here.
  ask_pages_to_close([](const std::optional<std::string>& kept_by) {
    if (kept_by) {
      log_line(fmt::format(
          "the page in window {} keeps its unsaved input; asked the session not to end", *kept_by));
    }
  });
}

void GtkApp::once_per_turn(std::string key, std::function<void()> task) {
  const auto found = std::find_if(turn_tasks_.begin(), turn_tasks_.end(),
                                  [&key](const auto& entry) { return entry.first == key; });
  if (found != turn_tasks_.end()) {
    found->second = std::move(task);
    return;
  }
  turn_tasks_.emplace_back(std::move(key), std::move(task));
  if (turn_source_ == 0) {
    // At idle priority: the bus calls and events already waiting are dispatched first.
    turn_source_ = g_idle_add(run_turn_tasks, this);
  }
}

gboolean GtkApp::run_turn_tasks(gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  app->turn_source_ = 0;
  // A task may queue another (a menu item that opens a window): that one waits for its own turn.
  auto tasks = std::move(app->turn_tasks_);
  app->turn_tasks_.clear();
  for (const auto& [key, task] : tasks) {
    task();
  }
  return G_SOURCE_REMOVE;
}

int GtkApp::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  if (assembly_->setup) {
    if (auto setup = assembly_->setup(*this); !setup) {
      fatal(
          fmt::format("error while setting up the Quorbit desktop app: {}", setup.error().message));
    }
  }
  run_handler_(*this, RunEvent::ready);
  // Hidden windows keep the application alive, and so does this hold when there are none: only
  // an exit request ends the loop.
  g_application_hold(G_APPLICATION(application_.get()));
  // Asked for now: once the loop has ended, the application no longer counts as registered, and a
  // restart still has to give the name back.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()))) {
    bus_ = retain(bus);
  }
  char program_name[] = "quorbit-desktop";
  char* argv[] = {program_name, nullptr};
  g_application_run(G_APPLICATION(application_.get()), 1, argv);
  window_memory_.flush();  // the process ends without running destructors
  if (downloads_) {
    // Their hidden staging folders would otherwise stay in the download folder for good.
    downloads_->end_all();
  }
  run_handler_(*this, RunEvent::exit);
  if (restart_requested_) {
    start_again();
  }
  return exit_code_;
}

void GtkApp::start_again() {
  // The new copy must find the single-instance name free, or it would hand itself over to this
  // one and end.
  if (bus_) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", config_.identifier.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
    }
    GErrorPtr owned(error);
  }
  restore_user_environment();
  release_terminal_signals_for_exec();
  char* argv[] = {const_cast<char*>(program_path_.c_str()), nullptr};
  execv(program_path_.c_str(), argv);
  fatal(fmt::format("could not start {} again: {}", program_path_, std::strerror(errno)));
}

NativeWindow* GtkApp::find_native(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

WindowPtr GtkApp::handle_for(const std::string& label) {
  return std::make_shared<WindowHandle>(*this, label);
}

void GtkApp::dispatch_window_event(const std::string& label, WindowEvent& event) {
  if (assembly_->window_event_handler) {
    WindowHandle window(*this, label);
    assembly_->window_event_handler(*this, window, event);
  }
}

void GtkApp::dispatch_menu_event(const std::string& id) {
  if (!assembly_->menu_event_handler) {
    return;
  }
  once_per_turn("menu:" + id, [this, id] { assembly_->menu_event_handler(*this, id); });
}

void GtkApp::admin_window_took_focus() {
  notifications_.admin_window_took_focus(std::chrono::steady_clock::now());
}

void GtkApp::unregister_window(const std::string& label) {
  if (const auto found = windows_.find(label); found != windows_.end()) {
    windows_.erase(found);
  }
}

}  // namespace quorbit::shell::gtk
