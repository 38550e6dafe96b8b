#include "fake_shell.hpp"

#include <fmt/format.h>

#include <utility>

#include "app/compiled_config.hpp"

namespace quorbit::testing {

void FakeNotifications::show(shell::NotificationRequest request,
                             std::function<void(shell::Result<void>)> done) {
  // The request is recorded before the outcome is decided, so a failing notification shows up here
  // too. The failure is not cleared, so later calls fail as well.
  shown.push_back(std::move(request));
  if (failure_) {
    done(shell::fail(*failure_));
  } else {
    done({});
  }
}

void FakeNotifications::add_click_listener(
    std::function<void(const shell::NotificationClick&)> listener) {
  listeners_.push_back(std::move(listener));
}

void FakeNotifications::click(const shell::NotificationClick& click) {
  // Listeners run in the order they were added. One that adds another listener from inside its
  // call would invalidate this iteration.
  for (const auto& listener : listeners_) {
    listener(click);
  }
}

template <typename T, typename F>
shell::Result<T> FakeWindow::record(const std::string& call, F&& change) {
  std::lock_guard lock(app_.mutex_);
  const auto found = app_.windows_.find(label_);
  if (found == app_.windows_.end()) {
    return shell::fail(fmt::format("window {} no longer exists", label_));
  }
  FakeWindowRecord& window = found->second;
  window.calls.push_back(call);
  if (window.fail_requests) {
    return shell::fail(call + " failed");
  }
  // A change that returns void has no value to wrap, so success is spelled out as an empty result.
  if constexpr (std::is_void_v<T>) {
    change(window);
    return {};
  } else {
    return change(window);
  }
}

shell::Result<void> FakeWindow::show() {
  return record<void>("show", [](FakeWindowRecord& w) { w.visible = true; });
}
shell::Result<void> FakeWindow::hide() {
  return record<void>("hide", [](FakeWindowRecord& w) { w.visible = false; });
}
shell::Result<void> FakeWindow::unminimize() {
  return record<void>("unminimize", [](FakeWindowRecord& w) { w.minimized = false; });
}
shell::Result<void> FakeWindow::set_focus() {
  // Only logs the request: the focused flag stays as it was until a test changes it with
  // set_focused.
  return record<void>("set_focus", [](FakeWindowRecord&) {});
}
shell::Result<bool> FakeWindow::is_focused() {
  return record<bool>("is_focused", [](FakeWindowRecord& w) { return w.focused; });
}
shell::Result<void> FakeWindow::navigate(const std::string& url) {
  return record<void>("navigate " + url, [&url](FakeWindowRecord& w) { w.url = url; });
}
shell::Result<void> FakeWindow::evaluate_script(const std::string& script) {
  return record<void>("evaluate " + script, [](FakeWindowRecord&) {});
}

shell::Result<bool> FakeWindow::is_devtools_open() {
  return record<bool>("is_devtools_open", [](FakeWindowRecord& w) { return w.devtools_open; });
}
shell::Result<void> FakeWindow::open_devtools() {
  return record<void>("open_devtools", [](FakeWindowRecord& w) { w.devtools_open = true; });
}
shell::Result<void> FakeWindow::close_devtools() {
  return record<void>("close_devtools", [](FakeWindowRecord& w) { w.devtools_open = false; });
}

std::vector<shell::WindowPtr> FakeApp::windows() {
  std::lock_guard lock(mutex_);
  std::vector<shell::WindowPtr> all;
  for (const auto& [label, record] : windows_) {
    // Each call makes new handles, so compare windows by label, not by pointer.
    all.push_back(std::make_shared<FakeWindow>(*this, label));
  }
  return all;
}

shell::WindowPtr FakeApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : std::make_shared<FakeWindow>(*this, found->first);
}

shell::Result<shell::WindowPtr> FakeApp::create_window(shell::WindowRequest request) {
  std::lock_guard lock(mutex_);
  // A prepared failure is used up by one call and comes before the duplicate check; the next
  // creation proceeds normally.
  if (create_failure_) {
    auto message = std::move(*create_failure_);
    create_failure_.reset();
    return shell::fail(std::move(message));
  }
  // Label and URL are copied out before the request is moved into the record below.
  const std::string label = request.declaration.label;
  if (windows_.contains(label)) {
    return shell::fail("a window labelled " + label + " already exists");
  }
  FakeWindowRecord record;
  record.url = request.declaration.url.value;
  record.request = std::move(request);
  windows_.emplace(label, std::move(record));
  created_.push_back(label);
  return std::make_shared<FakeWindow>(*this, label);
}

void FakeApp::open_with_default_handler(const std::string& url, bool,
                                        std::function<void(const shell::Error&)> on_failure) {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    launched_.push_back(url);
    failure = launch_failure_;
  }
  // Reported outside the lock, so the handler can call back into the app. The URL stays in the
  // launched list even when the launch fails.
  if (failure) {
    on_failure(shell::Error{*failure});
  }
}

std::vector<std::string> FakeApp::launched_urls() {
  std::lock_guard lock(mutex_);
  return launched_;
}

void FakeApp::fail_launches(std::string message) {
  std::lock_guard lock(mutex_);
  launch_failure_ = std::move(message);
}

shell::Menu FakeApp::standard_menu_bar() {
  using shell::MenuEntry;
  using shell::StandardAction;
  return {
      MenuEntry::submenu(config_.product_name, {MenuEntry::standard(StandardAction::quit, "Quit")}),
      MenuEntry::submenu("File", {MenuEntry::standard(StandardAction::close_window, "Close")}),
      MenuEntry::submenu("Edit", {MenuEntry::standard(StandardAction::copy, "Copy")}),
      MenuEntry::submenu("View", {MenuEntry::standard(StandardAction::toggle_fullscreen, "Full")}),
      MenuEntry::submenu("Window", {MenuEntry::standard(StandardAction::minimize, "Min")}),
      MenuEntry::submenu("Help", {})};
}

shell::Result<void> FakeApp::build_tray(shell::TrayIconSpec spec) {
  std::lock_guard lock(mutex_);
  // A second tray is refused and the first specification kept.
  if (tray_) {
    return shell::fail("the tray icon exists already");
  }
  tray_ = std::move(spec);
  return {};
}

void FakeApp::show_message_dialog(shell::MessageDialogRequest request,
                                  shell::MessageDialogAnswer answer) {
  std::lock_guard lock(mutex_);
  // The answer is stored, not called: the dialog stays open until the test calls answer_dialog.
  dialogs_.emplace_back(std::move(request), std::move(answer));
}

std::vector<shell::MessageDialogRequest> FakeApp::dialogs() {
  std::lock_guard lock(mutex_);
  std::vector<shell::MessageDialogRequest> requests;
  for (const auto& [request, answer] : dialogs_) {
    requests.push_back(request);
  }
  return requests;
}

void FakeApp::answer_dialog(std::size_t index, bool confirmed) {
  shell::MessageDialogAnswer answer;
  {
    std::lock_guard lock(mutex_);
    // The index counts dialogs in the order shown, from 0; one out of range throws. The answer is
    // copied and its entry stays, so later indexes do not shift.
    answer = dialogs_.at(index).second;
  }
  answer(confirmed);
}

void FakeApp::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
}

int FakeApp::restarts() {
  std::lock_guard lock(mutex_);
  return restarts_;
}

void FakeApp::hold_input(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  input_holds_.push_back(reason.value_or(""));
}

std::vector<std::string> FakeApp::input_holds() {
  std::lock_guard lock(mutex_);
  return input_holds_;
}

void FakeApp::ask_pages_to_close(PagesAnswer answer) {
  std::optional<std::string> kept_by;
  std::function<void()> meanwhile;
  {
    std::lock_guard lock(mutex_);
    ++pages_asked_;
    // Read before the meanwhile callback runs, so a change that callback makes to the page keeping
    // the user counts only for the next request.
    kept_by = page_keeping_user_;
    // Taken out as it is read, so it runs for one request only.
    meanwhile = std::exchange(while_pages_asked_, nullptr);
  }
  if (meanwhile) {
    meanwhile();
  }
  answer(kept_by);
}

void FakeApp::while_pages_asked(std::function<void()> meanwhile) {
  std::lock_guard lock(mutex_);
  while_pages_asked_ = std::move(meanwhile);
}

void FakeApp::set_page_keeping_user(std::optional<std::string> label) {
  std::lock_guard lock(mutex_);
  page_keeping_user_ = std::move(label);
}

int FakeApp::pages_asked() {
  std::lock_guard lock(mutex_);
  return pages_asked_;
}

void FakeApp::exit(int code) {
  std::lock_guard lock(mutex_);
  // Only notes the code; the process goes on, and a later call overwrites it.
  exit_code_ = code;
}

std::optional<shell::TrayIconSpec> FakeApp::tray() {
  std::lock_guard lock(mutex_);
  return tray_;
}

void FakeApp::fail_next_create(std::string message) {
  std::lock_guard lock(mutex_);
  create_failure_ = std::move(message);
}

void FakeApp::add_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  // An existing record with this label is left untouched, and the label does not join
  // created_labels().
  windows_.emplace(label, FakeWindowRecord{});
}

void FakeApp::destroy(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Handles already given out remain usable as objects, but their requests now fail. An unknown
  // label is ignored.
  windows_.erase(label);
}

void FakeApp::set_focused(const std::string& label, bool focused) {
  std::lock_guard lock(mutex_);
  // Other windows keep their flag, so moving focus takes two calls. An unknown label throws.
  windows_.at(label).focused = focused;
}

void FakeApp::fail_requests(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.at(label).fail_requests = true;
}

FakeWindowRecord FakeApp::record(const std::string& label) {
  std::lock_guard lock(mutex_);
  return windows_.at(label);
}

std::vector<std::string> FakeApp::created_labels() {
  std::lock_guard lock(mutex_);
  return created_;
}

std::optional<int> FakeApp::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

shell::AppConfig beta_config() {
  return app::compiled_app_config();
}

}  // namespace quorbit::testing
