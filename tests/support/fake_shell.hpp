#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quorbit::testing {

// What a window was asked to do, in order, so tests can check the sequence of requests.
struct FakeWindowRecord {
  shell::WindowRequest request;
  std::string url;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool fail_requests = false;
  bool devtools_open = false;
  std::vector<std::string> calls;
};

class FakeApp;

// Records what would be shown; a test can make the service fail and click what it showed.
class FakeNotifications final : public shell::Notifications {
 public:
  void show(shell::NotificationRequest request,
            std::function<void(shell::Result<void>)> done) override;
  void add_click_listener(std::function<void(const shell::NotificationClick&)> listener) override;

  void fail_with(std::string message) { failure_ = std::move(message); }
  void click(const shell::NotificationClick& click);
  std::vector<shell::NotificationRequest> shown;

 private:
  std::optional<std::string> failure_;
  std::vector<std::function<void(const shell::NotificationClick&)>> listeners_;
};

class FakeWindow final : public shell::Window {
 public:
  FakeWindow(FakeApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  shell::Result<void> show() override;
  shell::Result<void> hide() override;
  shell::Result<void> unminimize() override;
  shell::Result<void> set_focus() override;
  shell::Result<bool> is_focused() override;
  shell::Result<void> navigate(const std::string& url) override;
  shell::Result<void> evaluate_script(const std::string& script) override;
  shell::Result<bool> is_devtools_open() override;
  shell::Result<void> open_devtools() override;
  shell::Result<void> close_devtools() override;

 private:
  template <typename T, typename F>
  shell::Result<T> record(const std::string& call, F&& change);

  FakeApp& app_;
  std::string label_;
};

// An in-memory shell: windows are records, every request succeeds unless a test says otherwise.
// Safe to use from several threads, like the real one.
class FakeApp final : public shell::App {
 public:
  explicit FakeApp(shell::AppConfig config) : config_(std::move(config)) {}

  const shell::AppConfig& config() const override { return config_; }
  shell::ManagedState& managed_state() override { return state_; }
  FakeNotifications& notifications() override { return notifications_; }
  std::vector<shell::WindowPtr> windows() override;
  shell::WindowPtr window(std::string_view label) override;
  shell::Result<shell::WindowPtr> create_window(shell::WindowRequest request) override;
  void open_with_default_handler(const std::string& url, bool user_gesture,
                                 std::function<void(const shell::Error&)> on_failure) override;
  // A menu bar with every standard submenu, one predefined item each.
  shell::Menu standard_menu_bar() override;
  shell::Result<void> build_tray(shell::TrayIconSpec spec) override;
  std::optional<std::string> proxy_for(const std::string&) override { return std::nullopt; }
  void show_message_dialog(shell::MessageDialogRequest request,
                           shell::MessageDialogAnswer answer) override;
  // Answers at once, on the calling thread, with what set_page_keeping_user gave.
  void ask_pages_to_close(PagesAnswer answer) override;
  void exit(int code) override;
  void restart() override;
  void hold_input(std::optional<std::string> reason) override;

  // Test controls.
  void fail_next_create(std::string message);
  void add_window(const std::string& label);  // a window the shell made by other means
  void destroy(const std::string& label);
  void set_focused(const std::string& label, bool focused);
  void fail_requests(const std::string& label);
  FakeWindowRecord record(const std::string& label);
  std::vector<std::string> created_labels();
  std::optional<int> exit_code();
  std::optional<shell::TrayIconSpec> tray();
  std::vector<std::string> launched_urls();
  void fail_launches(std::string message);
  // Message dialogs shown so far, oldest first; answering one runs its handler on this thread.
  std::vector<shell::MessageDialogRequest> dialogs();
  void answer_dialog(std::size_t index, bool confirmed);
  int restarts();
  // Each hold_input call's reason, oldest first ("" for none).
  std::vector<std::string> input_holds();
  // The window whose page keeps the user when the pages are asked to close; none: all agree.
  void set_page_keeping_user(std::optional<std::string> label);
  // Runs while the pages are being asked, before they answer (what the user does meanwhile).
  void while_pages_asked(std::function<void()> meanwhile);
  int pages_asked();

 private:
  friend class FakeWindow;

  std::mutex mutex_;
  shell::AppConfig config_;
  shell::ManagedState state_;
  FakeNotifications notifications_;
  std::map<std::string, FakeWindowRecord, std::less<>> windows_;
  std::vector<std::string> created_;
  std::optional<std::string> create_failure_;
  std::optional<int> exit_code_;
  std::optional<shell::TrayIconSpec> tray_;
  std::vector<std::string> launched_;
  std::optional<std::string> launch_failure_;
  std::vector<std::pair<shell::MessageDialogRequest, shell::MessageDialogAnswer>> dialogs_;
  int restarts_ = 0;
  std::vector<std::string> input_holds_;
  std::optional<std::string> page_keeping_user_;
  std::function<void()> while_pages_asked_;
  int pages_asked_ = 0;
};

// The configuration this build compiled in (the tests run on the beta channel), as a copy that a
// test may change.
shell::AppConfig beta_config();

}  // namespace quorbit::testing
