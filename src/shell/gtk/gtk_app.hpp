#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/native_window.hpp"
#include "shell/gtk/notification_service.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/proxy.hpp"

namespace quorbit::shell::gtk {

// The application on GTK. Public operations may be called from any thread; the window registry
// itself is touched on the main thread only.
class GtkApp final : public App {
 public:
  GtkApp(std::unique_ptr<Assembly> assembly, const AppConfig& config, const AccessRules& rules);
  ~GtkApp() override;

  const AppConfig& config() const override { return config_; }
  ManagedState& managed_state() override { return assembly_->state; }
  Notifications& notifications() override { return notifications_; }
  std::vector<WindowPtr> windows() override;
  WindowPtr window(std::string_view label) override;
  Result<WindowPtr> create_window(WindowRequest request) override;
  void open_with_default_handler(const std::string& url,
                                 std::function<void(const Error&)> on_failure) override;
  std::optional<std::string> proxy_for(const std::string& url) override {
    return gtk::proxy_for(url);
  }
  void show_message_dialog(MessageDialogRequest request, MessageDialogAnswer answer) override;
  void exit(int code) override;
  void restart() override;

  // Main thread only.
  // Setup, the ready event, the loop and the exit event; gives the exit code.
  int run(RunEventHandler handler);
  NativeWindow* find_native(std::string_view label);
  WindowPtr handle_for(const std::string& label);
  PageBridge& bridge() { return bridge_; }
  void dispatch_window_event(const std::string& label, WindowEvent& event);
  void unregister_window(const std::string& label);

 private:
  std::unique_ptr<Assembly> assembly_;
  const AppConfig& config_;
  GObjectPtr<WebKitWebContext> web_context_;
  NotificationService notifications_;
  PageBridge bridge_;
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
  RunEventHandler run_handler_;
  int exit_code_ = 0;
  std::string start_path_;
  std::atomic<bool> restart_requested_ = false;
};

}  // namespace quorbit::shell::gtk
