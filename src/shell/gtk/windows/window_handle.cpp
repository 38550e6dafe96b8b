/*
 * Turns each request on a window into a lookup by label on the main thread, followed by one GTK or
 * WebKit call. The public methods go through with_window, or through with_view when they need the
 * page, and keep no window pointer between calls. A missing window or view comes back as a failed
 * Result, so callers on other threads never touch a widget themselves.
 */
#include "shell/gtk/windows/window_handle.hpp"

#include <fmt/format.h>

#include "shell/gtk/support/main_thread.hpp"
#include "shell/gtk/windows/native_window.hpp"
#include "shell/gtk/windows/window_host.hpp"

namespace quorbit::shell::gtk {

// The result of `f` comes back through call_on_main, so the lambda may capture the caller's locals
// by reference. Its return type is spelled out because `fail` and `f` return different types,
// which deduction would reject. `f` must therefore return a Result.
template <typename F>
auto WindowHandle::with_window(F&& f) -> decltype(f(std::declval<NativeWindow&>())) {
  return call_on_main([&]() -> decltype(f(std::declval<NativeWindow&>())) {
    NativeWindow* native = app_.find_native(label_);
    if (native == nullptr) {
      return fail(fmt::format("window {} no longer exists", label_));
    }
    return f(*native);
  });
}

// Adds a second check inside the same main-thread call, so the view cannot go between the lookup
// and its use.
template <typename F>
auto WindowHandle::with_view(F&& f) -> decltype(f(std::declval<WebKitWebView*>())) {
  return with_window([&](NativeWindow& w) -> decltype(f(std::declval<WebKitWebView*>())) {
    if (w.web_view() == nullptr) {
      return fail(fmt::format("window {} has no page yet", label_));
    }
    return f(w.web_view());
  });
}

Result<void> WindowHandle::show() {
  return with_window([](NativeWindow& w) -> Result<void> {
    gtk_widget_show(GTK_WIDGET(w.window()));
    return {};
  });
}

Result<void> WindowHandle::hide() {
  return with_window([](NativeWindow& w) -> Result<void> {
    gtk_widget_hide(GTK_WIDGET(w.window()));
    return {};
  });
}

Result<void> WindowHandle::unminimize() {
  return with_window([](NativeWindow& w) -> Result<void> {
    gtk_window_deiconify(w.window());
    return {};
  });
}

// Presenting also shows a hidden window and restores a minimised one. Success means the desktop
// was asked, not that it gave the focus.
Result<void> WindowHandle::set_focus() {
  return with_window([](NativeWindow& w) -> Result<void> {
    gtk_window_present(w.window());
    return {};
  });
}

Result<bool> WindowHandle::is_focused() {
  return with_window(
      [](NativeWindow& w) -> Result<bool> { return gtk_window_is_active(w.window()) != FALSE; });
}

// Uses with_window rather than with_view, since a window whose view is still to be made can take
// the address already.
Result<void> WindowHandle::navigate(const std::string& url) {
  return with_window([&url](NativeWindow& w) -> Result<void> {
    w.load(url);
    return {};
  });
}

Result<void> WindowHandle::evaluate_script(const std::string& script) {
  return with_view([&script](WebKitWebView* view) -> Result<void> {
    // No callback is given, so success means only that the script was handed to WebKit: its value
    // and any exception it throws are not reported.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

Result<bool> WindowHandle::is_devtools_open() {
  return with_view([](WebKitWebView* view) -> Result<bool> {
    // The inspector has a web view of its own exactly while it is open.
    return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view)) != nullptr;
  });
}

Result<void> WindowHandle::open_devtools() {
  return with_view([](WebKitWebView* view) -> Result<void> {
    webkit_web_inspector_show(webkit_web_view_get_inspector(view));
    return {};
  });
}

Result<void> WindowHandle::close_devtools() {
  return with_view([](WebKitWebView* view) -> Result<void> {
    webkit_web_inspector_close(webkit_web_view_get_inspector(view));
    return {};
  });
}

}  // namespace quorbit::shell::gtk
