#pragma once

#include <webkit2/webkit2.h>

#include "shell/window.hpp"

namespace quorbit::shell::gtk {

class WindowHost;

// A window as the application code holds it: a label and a way to reach the registry. Each
// request looks the window up on the main thread, so a handle outliving its window fails
// cleanly instead of touching freed memory.
class WindowHandle final : public Window {
 public:
  WindowHandle(WindowHost& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<bool> is_focused() override;
  Result<void> navigate(const std::string& url) override;
  Result<void> evaluate_script(const std::string& script) override;
  Result<bool> is_devtools_open() override;
  Result<void> open_devtools() override;
  Result<void> close_devtools() override;

 private:
  template <typename F>
  auto with_window(F&& f) -> decltype(f(std::declval<class NativeWindow&>()));
  template <typename F>
  auto with_view(F&& f) -> decltype(f(std::declval<WebKitWebView*>()));

  WindowHost& app_;
  std::string label_;
};

}  // namespace quorbit::shell::gtk
