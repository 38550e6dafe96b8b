/*
 * Keeps the label-to-window registry and runs the application's life from setup to exit or
 * restart. Work that may be asked for on another thread goes through call_on_main, which waits for
 * the result, so the lambdas can hold the caller's arguments by reference. Callers get handles
 * that carry a label, while the NativeWindow objects stay owned by the registry. exit ends the
 * loop inside run, and run then returns the code or starts the program again.
 */
#include "shell/gtk/gtk_app.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/diagnostics.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/message_dialog.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/window_handle.hpp"

namespace quorbit::shell::gtk {
namespace {

// Read at start: once an update has replaced the program's directory, the kernel's link names the
// old, removed file.
std::string program_path() {
  std::array<char, 4096> path{};
  // readlink adds no terminator, so the string is built from the returned length; a failure gives
  // -1 and so an empty path.
  const auto length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

GtkApp::GtkApp(std::unique_ptr<Assembly> assembly, const AppConfig& config,
               const AccessRules& rules)
    : assembly_(std::move(assembly)),
      config_(config),
      web_context_(make_web_context(config)),
      notifications_(config),
      bridge_(*this, rules),
      start_path_(program_path()) {
  // The commands are moved out of the assembly, which stays alive for its state, its setup and its
  // window event handler.
  for (auto& command : assembly_->commands) {
    bridge_.add_command(std::move(command));
  }
  bridge_.add_command(notifications_.permission_query_command());
}

// Members go in reverse order of declaration, so the windows are destroyed before the bridge, the
// notifications and the web context they were built with.
GtkApp::~GtkApp() = default;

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
    // The label is copied because the request is moved into the window below, while the label is
    // still needed as the key and for the handle.
    const std::string label = request.declaration.label;
    // Checked before emplace, since the new NativeWindow would be built even if the key were
    // already taken.
    if (windows_.contains(label)) {
      return fail(fmt::format("a window labelled {} already exists", label));
    }
    windows_.emplace(label,
                     std::make_unique<NativeWindow>(*this, std::move(request), web_context_.get()));
    return handle_for(label);
  });
}

namespace {

struct PendingLaunch {
  std::function<void(const Error&)> on_failure;
};

void launch_finished(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the ownership that open_with_default_handler released to GLib, so the callback is
  // freed on success and on failure alike.
  std::unique_ptr<PendingLaunch> launch(static_cast<PendingLaunch*>(data));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    GErrorPtr owned(error);
    launch->on_failure(Error{owned->message});
  }
}

}  // namespace

void GtkApp::open_with_default_handler(const std::string& url,
                                       std::function<void(const Error&)> on_failure) {
  call_on_main([&url, &on_failure] {
    auto context = adopt(gdk_display_get_app_launch_context(gdk_display_get_default()));
    auto launch = std::make_unique<PendingLaunch>(PendingLaunch{std::move(on_failure)});
    // The handler may run for as long as the browser it started: never wait for it here.
    g_app_info_launch_default_for_uri_async(url.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                            nullptr, launch_finished, launch.release());
  });
}

void GtkApp::exit(int code) {
  call_on_main([this, code] {
    // The code and the exit_requested event come before gtk_main_quit, because run goes on to the
    // exit event once the loop returns.
    exit_code_ = code;
    if (run_handler_) {
      run_handler_(*this, RunEvent::exit_requested);
    }
    gtk_main_quit();
  });
}

void GtkApp::show_message_dialog(MessageDialogRequest request, MessageDialogAnswer answer) {
  call_on_main([this, &request, &answer] {
    // The parent is looked up before the request is moved away; no label, or an unknown one, gives
    // a dialog without a parent.
    NativeWindow* parent = request.parent_label ? find_native(*request.parent_label) : nullptr;
    gtk::show_message_dialog(parent ? parent->window() : nullptr, std::move(request),
                             std::move(answer));
  });
}

void GtkApp::restart() {
  // Set before exit, so that run finds it once the loop ends. Another thread then waits in pause
  // until the process is replaced, while the main thread must return to let the loop unwind.
  restart_requested_ = true;
  exit(2147483647);
  if (!on_main_thread()) {
    for (;;) {
      pause();
    }
  }
}

int GtkApp::run(RunEventHandler handler) {
  // Stored before setup runs, so an exit asked for during setup already reaches the handler.
  run_handler_ = std::move(handler);
  if (assembly_->setup) {
    if (auto setup = assembly_->setup(*this); !setup) {
      fatal(
          fmt::format("error while setting up the Quorbit desktop app: {}", setup.error().message));
    }
  }
  run_handler_(*this, RunEvent::ready);
  gtk_main();
  run_handler_(*this, RunEvent::exit);
  if (restart_requested_) {
    // execv throws away unwritten stdio buffers, so they are flushed first. It returns only on
    // failure.
    std::fflush(nullptr);
    char* const arguments[] = {start_path_.data(), nullptr};
    execv(start_path_.c_str(), arguments);
    fatal(fmt::format("cannot restart {}: {}", start_path_, std::strerror(errno)));
  }
  return exit_code_;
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

void GtkApp::unregister_window(const std::string& label) {
  if (const auto found = windows_.find(label); found != windows_.end()) {
    // Erasing destroys the NativeWindow. The iterator is used so that label is not read again
    // while the window goes.
    windows_.erase(found);
  }
}

}  // namespace quorbit::shell::gtk
