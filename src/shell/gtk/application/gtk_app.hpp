#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/desktop/hand_over_limit.hpp"
#include "shell/gtk/desktop/proxy.hpp"
#include "shell/gtk/desktop/session_client.hpp"
#include "shell/gtk/downloads/downloads.hpp"
#include "shell/gtk/menus/menu_bar.hpp"
#include "shell/gtk/notifications/notification_service.hpp"
#include "shell/gtk/pages/page_bridge.hpp"
#include "shell/gtk/pages/page_closing.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/gtk/tray/status_notifier_item.hpp"
#include "shell/gtk/web/crash_recovery.hpp"
#include "shell/gtk/web/sandbox_probe.hpp"
#include "shell/gtk/windows/native_window.hpp"
#include "shell/gtk/windows/window_host.hpp"
#include "shell/gtk/windows/window_memory_store.hpp"

namespace quorbit::shell::gtk {

// The application on GTK: one GtkApplication, registered on the session bus under the
// identifier. Public operations may be called from any thread; the window registry itself is
// touched on the main thread only.
class GtkApp final : public WindowHost {
 public:
  GtkApp(GObjectPtr<GtkApplication> application, std::unique_ptr<Assembly> assembly,
         const AppConfig& config, const AccessRules& rules, std::string program_path,
         SandboxTrial sandbox, const SessionManagerName* session_manager);
  ~GtkApp() override;

  const AppConfig& config() const override { return config_; }
  ManagedState& managed_state() override { return assembly_->state; }
  Notifications& notifications() override { return notifications_; }
  std::vector<WindowPtr> windows() override;
  WindowPtr window(std::string_view label) override;
  Result<WindowPtr> create_window(WindowRequest request) override;
  void open_with_default_handler(const std::string& url, bool user_gesture,
                                 std::function<void(const Error&)> on_failure) override;
  Menu standard_menu_bar() override;
  Result<void> build_tray(TrayIconSpec spec) override;
  std::optional<std::string> proxy_for(const std::string& url) override {
    return gtk::proxy_for(url);
  }
  void show_message_dialog(MessageDialogRequest request, MessageDialogAnswer answer) override;
  void ask_pages_to_close(PagesAnswer answer) override;
  void exit(int code) override;
  void restart() override;
  // Never waits for the main loop: an installation holds input, and the exit event may be waiting
  // for that installation.
  void hold_input(std::optional<std::string> reason) override;

  // Main thread only.
  // Calls the menu hook and installs its menu bar; an error fails the build.
  Result<void> install_menu_bar();
  // Setup, the ready event, the loop and the exit event; gives the exit code. A restart asked
  // for meanwhile does not return.
  int run(RunEventHandler handler);
  GtkApplication* application() const override { return application_.get(); }
  NativeWindow* find_native(std::string_view label) override;
  WindowPtr handle_for(const std::string& label) override;
  PageBridge& bridge() override { return bridge_; }
  CrashRecovery& crash_recovery() override { return crash_recovery_; }
  // While a page's window.open waits for its answer, the page's whole web process waits with
  // it, and the admin windows share that process: a web view made in it then comes up without
  // its window's scripts (WebKitGTK 2.50). Windows opened meanwhile make their view afterwards.
  void set_page_waiting(bool waiting) override { page_waiting_ = waiting; }
  WindowMemoryStore& window_memory() override { return window_memory_; }
  void dispatch_window_event(const std::string& label, WindowEvent& event) override;
  // Items activated more than once in one turn of the main loop (a flood of bus calls, one tray
  // event group full of clicks) act once.
  void dispatch_menu_event(const std::string& id) override;
  void unregister_window(const std::string& label) override;
  void admin_window_took_focus() override;
  // Ends the event loop now, without asking the pages: for what cannot wait.
  void end_loop(int code);
  // SIGTERM, SIGINT: the first asks the pages as Quit does, a second ends at once.
  void quit_on_signal();
  void ask_page_before_closing(const std::string& name, WebKitWebView* view,
                               std::function<void()> close) override;
  void add_popup(WebKitWebView* view, std::string name) override;
  const std::optional<std::string>& input_hold() const override { return input_hold_; }
  void forget_popup(WebKitWebView* view) override;

 private:
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_query_end(GtkApplication*, gpointer self);
  void ask_pages_at_logout();
  static gboolean run_turn_tasks(gpointer self);
  [[noreturn]] void start_again();
  std::vector<PageClosing::Page> pages();
  WebKitWebContext* web_context();
  void ask_then_quit(bool by_signal, int code);
  // Runs the task once the main loop has dispatched what is waiting now; the same key given again
  // before then replaces the task, so it runs once.
  void once_per_turn(std::string key, std::function<void()> task);

  GObjectPtr<GtkApplication> application_;
  std::unique_ptr<Assembly> assembly_;
  const AppConfig& config_;
  const std::string program_path_;
  SandboxTrial sandbox_;
  GObjectPtr<WebKitWebContext> web_context_;  // made by web_context(), for the first window
  NotificationService notifications_;
  std::optional<Downloads> downloads_;  // watches the web context from when it is made
  WindowMemoryStore window_memory_;     // outlives the windows, which write to it
  PageBridge bridge_;
  CrashRecovery crash_recovery_;  // outlives the windows it follows
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
  std::vector<std::pair<std::string, WebKitWebView*>> popups_;  // each taken out as it goes
  SessionClient session_;
  PageClosing page_closing_;  // holds a web view while it asks: gone before the windows
  std::vector<std::pair<std::string, std::function<void()>>> turn_tasks_;
  guint turn_source_ = 0;
  std::unique_ptr<StatusNotifierItem> tray_;
  RunEventHandler run_handler_;
  HandOverLimit hand_overs_;
  int exit_code_ = 0;
  // A quit waits for the pages. Another of the same kind does not: the user means it.
  bool quit_waiting_ = false;
  bool signal_quit_waiting_ = false;
  bool page_waiting_ = false;
  std::atomic<bool> restart_requested_{false};
  std::optional<std::string> input_hold_;
  GObjectPtr<GDBusConnection> bus_;  // the session bus the name is held on, for a restart
};

}  // namespace quorbit::shell::gtk
