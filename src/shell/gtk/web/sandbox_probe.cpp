#include "shell/gtk/web/sandbox_probe.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"

namespace quorbit::shell::gtk {
namespace {

// WebKit runs these two by these paths, not through PATH.
constexpr const char* bubblewrap = "/usr/bin/bwrap";
constexpr const char* dbus_proxy = "/usr/bin/xdg-dbus-proxy";

bool is_executable(const char* path) {
  return g_file_test(path, G_FILE_TEST_IS_EXECUTABLE) != FALSE &&
         g_file_test(path, G_FILE_TEST_IS_REGULAR) != FALSE;
}

// A seccomp filter that allows every call: enough to learn whether bubblewrap may install one,
// as it must for WebKit's.
int allow_all_seccomp_filter() {
  const int fd = memfd_create("seccomp-trial", MFD_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  const std::array<sock_filter, 1> program = {
      sock_filter{static_cast<__u16>(BPF_RET | BPF_K), 0, 0, SECCOMP_RET_ALLOW}};
  const auto bytes = static_cast<ssize_t>(sizeof(program));
  if (write(fd, program.data(), sizeof(program)) != bytes || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

GObjectPtr<GSubprocess> spawn(GSubprocessLauncher* launcher, const std::vector<std::string>& args,
                              std::string& spawn_error) {
  std::vector<const gchar*> argv;
  for (const auto& arg : args) {
    argv.push_back(arg.c_str());
  }
  argv.push_back(nullptr);
  GError* error = nullptr;
  auto process = adopt(g_subprocess_launcher_spawnv(launcher, argv.data(), &error));
  if (const GErrorPtr owned(error); owned) {
    spawn_error = owned->message;
  }
  return process;
}

// WebKit proxies the session bus only when its address names a socket path.
bool proxied_bus_address(const char* address) {
  return address != nullptr && g_str_has_prefix(address, "unix:") &&
         std::string_view(address).find("path=") != std::string_view::npos;
}

// Whether the process has not ended yet, asked without reaping it: GLib's own watch does that.
bool still_running(GSubprocess* process) {
  const gchar* identifier = g_subprocess_get_identifier(process);
  if (identifier == nullptr) {
    return false;  // reaped already
  }
  siginfo_t info{};
  const auto pid = static_cast<id_t>(std::strtol(identifier, nullptr, 10));
  if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;  // reaped meanwhile
  }
  return info.si_pid == 0;
}

// Whether the proxy has written to its end of the pipe, or closed it, by now.
bool has_spoken(GInputStream* ready) {
  pollfd watched{
      .fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(ready)), .events = POLLIN, .revents = 0};
  return poll(&watched, 1, 0) == 1;
}

SandboxFacts::Trial exited(GSubprocess* process, const gchar* output) {
  return SandboxFacts::Trial{.ran = true,
                             .timed_out = false,
                             .status = g_subprocess_get_if_exited(process)
                                           ? g_subprocess_get_exit_status(process)
                                           : 128 + g_subprocess_get_term_sig(process),
                             .output = output != nullptr ? output : ""};
}

}  // namespace

SandboxTrial SandboxTrial::start() {
  SandboxTrial trial;
  trial.facts_.disabled_by_environment =
      sandbox_disabled_by(g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"));
  trial.facts_.forced_by_environment = sandbox_forced_by(g_getenv("WEBKIT_FORCE_SANDBOX"));
  trial.facts_.bubblewrap_found = is_executable(bubblewrap);
  trial.facts_.dbus_proxy_found = is_executable(dbus_proxy);
  if (trial.facts_.disabled_by_environment || !trial.facts_.bubblewrap_found ||
      !trial.facts_.dbus_proxy_found) {
    trial.finished_ = true;
    return trial;
  }

  // A web process that bubblewrap cannot start takes the whole program down with it (WebKit
  // treats a child that dies at once as fatal), so what WebKit's launcher asks of bubblewrap is
  // tried once here. Without user namespaces (some containers, locked-down kernels) this fails at
  // once with bubblewrap's own reason.
  auto launcher = adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  std::vector<std::string> args = {bubblewrap,
                                   "--die-with-parent",
                                   "--unshare-pid",
                                   "--unshare-uts",
                                   "--unshare-net",
                                   "--unshare-ipc",
                                   "--ro-bind",
                                   "/",
                                   "/",
                                   "--tmpfs",
                                   "/tmp",
                                   "--proc",
                                   "/proc",
                                   "--dev",
                                   "/dev"};
  if (const int filter = allow_all_seccomp_filter(); filter >= 0) {
    g_subprocess_launcher_take_fd(launcher.get(), filter, filter);
    args.insert(args.end(), {"--seccomp", std::to_string(filter)});
  }
  args.emplace_back("/usr/bin/true");
  trial.bubblewrap_ = spawn(launcher.get(), args, trial.bubblewrap_spawn_error_);

  // WebKit starts the D-Bus proxy for the first web process and stops the program when it does
  // not come up.
  const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  GCharPtr folder(g_dir_make_tmp("quorbit-sandbox-trial-XXXXXX", nullptr));
  std::array<int, 2> ready{-1, -1};
  if (proxied_bus_address(bus) && folder && g_unix_open_pipe(ready.data(), FD_CLOEXEC, nullptr)) {
    trial.proxy_folder_ = folder.get();
    auto proxy_launcher = adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    g_subprocess_launcher_take_fd(proxy_launcher.get(), ready[1], ready[1]);
    trial.proxy_ = spawn(proxy_launcher.get(),
                         {dbus_proxy, bus, trial.proxy_folder_ + "/bus", "--filter",
                          "--fd=" + std::to_string(ready[1])},
                         trial.proxy_spawn_error_);
    trial.proxy_ready_fd_ = ready[0];
  } else if (folder) {
    g_rmdir(folder.get());
  }

  if (trial.facts_.forced_by_environment) {
    // WebKit reads its switch when the web context is made, before the trial's answer would be
    // used; a sandbox that cannot start must not be forced on, so the answer is awaited here.
    trial.finish();
    if (sandbox_unavailable_reason(trial.facts_)) {
      g_unsetenv("WEBKIT_FORCE_SANDBOX");
    }
  }
  return trial;
}

SandboxTrial::~SandboxTrial() {
  // A moved-from trial holds nothing to stop.
  if (bubblewrap_ || proxy_ || !proxy_folder_.empty()) {
    finish();
  }
}

void SandboxTrial::finish() {
  if (finished_) {
    return;
  }
  finished_ = true;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Waiting waiting;
  waiting.trial = this;

  if (bubblewrap_) {
    waiting.bubblewrap.pending = true;
    g_subprocess_communicate_utf8_async(
        bubblewrap_.get(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* waiting = static_cast<Waiting*>(data);
          gchar* standard_error = nullptr;
          g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr,
                                               &standard_error, nullptr);
          const GCharPtr output(standard_error);
          if (!waiting->bubblewrap.given_up) {
            waiting->trial->facts_.trial = exited(G_SUBPROCESS(source), output.get());
          }
          waiting->bubblewrap.pending = false;
        },
        &waiting);
  } else {
    facts_.trial = SandboxFacts::Trial{
        .ran = false, .timed_out = false, .status = 0, .output = bubblewrap_spawn_error_};
  }

  GObjectPtr<GInputStream> ready;
  if (proxy_) {
    waiting.proxy.pending = true;
    ready = adopt(g_unix_input_stream_new(proxy_ready_fd_, TRUE));
    proxy_ready_fd_ = -1;
    g_input_stream_read_bytes_async(
        ready.get(), 1, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* waiting = static_cast<Waiting*>(data);
          GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
          const bool listening = bytes != nullptr && g_bytes_get_size(bytes) == 1;
          if (bytes != nullptr) {
            g_bytes_unref(bytes);
          }
          SandboxTrial& trial = *waiting->trial;
          if (!waiting->proxy.given_up) {
            if (listening) {
              trial.facts_.proxy_trial =
                  SandboxFacts::Trial{.ran = true, .timed_out = false, .status = 0, .output = ""};
            } else {
              // It closed its end without a word: it has ended, and says why on its error output.
              gchar* standard_error = nullptr;
              g_subprocess_communicate_utf8(trial.proxy_.get(), nullptr, nullptr, nullptr,
                                            &standard_error, nullptr);
              const GCharPtr output(standard_error);
              trial.facts_.proxy_trial = exited(trial.proxy_.get(), output.get());
              if (trial.facts_.proxy_trial->status == 0) {
                trial.facts_.proxy_trial->status = 1;
              }
            }
          }
          waiting->proxy.pending = false;
        },
        &waiting);
  } else if (!proxy_spawn_error_.empty()) {
    facts_.proxy_trial = SandboxFacts::Trial{
        .ran = false, .timed_out = false, .status = 0, .output = proxy_spawn_error_};
  }

  // The clock starts now, not when the trial did: however long the program took to get here
  // (a session manager slow to answer, a stop), the answers that came in meanwhile are taken.
  waiting.watch.emplace(g_get_monotonic_time());
  GSource* clock = g_timeout_source_new(TrialWatch::tick_us / 1000);
  g_source_set_callback(
      clock,
      [](gpointer data) -> gboolean {
        auto* waiting = static_cast<Waiting*>(data);
        waiting->out_of_time = waiting->watch->out_of_time(g_get_monotonic_time());
        return waiting->out_of_time ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &waiting, nullptr);
  g_source_attach(clock, context);
  while (waiting.waits() && !waiting.out_of_time) {
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(clock);
  g_source_unref(clock);

  if (waiting.out_of_time) {
    // Out of time only counts against a process still at work: one that has finished has its
    // answer on the way (GLib reaps it on a thread of its own and reads what it wrote here), and
    // that answer is awaited.
    if (waiting.bubblewrap.pending && still_running(bubblewrap_.get())) {
      waiting.bubblewrap.given_up = true;
      g_subprocess_force_exit(bubblewrap_.get());
      facts_.trial = SandboxFacts::Trial{.ran = true, .timed_out = true, .status = 0, .output = ""};
    }
    if (waiting.proxy.pending && !has_spoken(ready.get())) {
      waiting.proxy.given_up = true;
      facts_.proxy_trial =
          SandboxFacts::Trial{.ran = true, .timed_out = true, .status = 0, .output = ""};
    }
    while (waiting.waits()) {
      g_main_context_iteration(context, TRUE);
    }
  }
  if (proxy_) {
    g_subprocess_force_exit(proxy_.get());
  }
  // Answers of the stopped processes that are ready now are taken while their callbacks' data
  // still lives; any later one would be delivered to this context, which nothing runs again.
  while ((waiting.bubblewrap.pending || waiting.proxy.pending) &&
         g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!proxy_folder_.empty()) {
    g_remove((proxy_folder_ + "/bus").c_str());
    g_rmdir(proxy_folder_.c_str());
  }
}

void SandboxTrial::apply(WebKitWebContext* context) {
  finish();
  std::optional<std::string> wayland_socket;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
    const gchar* display = g_getenv("WAYLAND_DISPLAY");
    const auto socket = wayland_socket_to_show(display != nullptr ? display : "");
    if (socket) {
      wayland_socket = *socket;
    } else {
      facts_.display_unreachable = socket.error();
    }
  }
#endif
  if (const auto reason = sandbox_unavailable_reason(facts_)) {
    if (facts_.forced_by_environment) {
      // Only a display that cannot be shown gets here with the switch still set: rare enough
      // that changing the environment while GLib's threads run is the lesser risk.
      g_unsetenv("WEBKIT_FORCE_SANDBOX");
    }
    log_error(no_sandbox_line(*reason, facts_.forced_by_environment));
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (wayland_socket) {
    webkit_web_context_add_path_to_sandbox(context, wayland_socket->c_str(), FALSE);
  }
}

}  // namespace quorbit::shell::gtk
