/*
 * Finds out whether WebKit's sandbox can work here before relying on it. start() gathers the facts
 * and launches a trial bubblewrap without waiting for it; apply() collects the result and either
 * enables the sandbox on the context or logs the reason it cannot. Both share facts_, and the
 * process or the spawn error carries the trial from one to the other.
 */
#include "shell/gtk/sandbox_probe.hpp"

#include <array>
#include <string>

#include "common/diagnostics.hpp"

namespace quorbit::shell::gtk {
namespace {

// WebKit runs these two by these paths, not through PATH.
constexpr const char* bubblewrap = "/usr/bin/bwrap";
constexpr const char* dbus_proxy = "/usr/bin/xdg-dbus-proxy";

// A directory can pass the executable test too, so the path must also be a regular file.
bool is_executable(const char* path) {
  return g_file_test(path, G_FILE_TEST_IS_EXECUTABLE) != FALSE &&
         g_file_test(path, G_FILE_TEST_IS_REGULAR) != FALSE;
}

}  // namespace

SandboxTrial SandboxTrial::start() {
  SandboxTrial trial;
  const gchar* disable = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  // Any non-empty value counts as disabled, even "0"; an empty one does not.
  trial.facts_.disabled_by_environment = disable != nullptr && *disable != '\0';
  trial.facts_.bubblewrap_found = is_executable(bubblewrap);
  trial.facts_.dbus_proxy_found = is_executable(dbus_proxy);
  // With one of these facts against the sandbox the trial could not change the outcome, so none is
  // launched and apply() decides from the facts alone.
  if (trial.facts_.disabled_by_environment || !trial.facts_.bubblewrap_found ||
      !trial.facts_.dbus_proxy_found) {
    return trial;
  }
  // A web process that bubblewrap cannot start takes the whole program down with it (WebKit
  // treats a child that dies at once as fatal), so the namespaces a web process gets are tried
  // once here. Without user namespaces (some containers, locked-down kernels) this fails at once
  // with bubblewrap's own reason.
  const std::array<const gchar*, 16> argv = {bubblewrap,
                                             "--die-with-parent",
                                             "--unshare-pid",
                                             "--unshare-uts",
                                             "--unshare-net",
                                             "--unshare-ipc",
                                             "--ro-bind",
                                             "/",
                                             "/",
                                             "--proc",
                                             "/proc",
                                             "--dev",
                                             "/dev",
                                             "/usr/bin/true",
                                             nullptr};
  GError* error = nullptr;
  trial.process_ =
      adopt(g_subprocess_newv(argv.data(),
                              static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                            G_SUBPROCESS_FLAGS_STDERR_PIPE),
                              &error));
  // A failed launch leaves process_ empty and keeps the message, which is how apply() tells it
  // from a trial that was skipped.
  if (const GErrorPtr owned(error); owned) {
    trial.spawn_error_ = owned->message;
  }
  return trial;
}

void SandboxTrial::apply(WebKitWebContext* context) {
  if (process_) {
    gchar* standard_error = nullptr;
    GError* error = nullptr;
    // Blocks until the trial exits, reading its standard error to the end, so a full pipe cannot
    // stall it.
    g_subprocess_communicate_utf8(process_.get(), nullptr, nullptr, nullptr, &standard_error,
                                  &error);
    const GCharPtr output(standard_error);
    const GErrorPtr owned(error);
    // Follows the shell's convention: an exit with 1 gives 1, a death by signal 9 gives 128 + 9 =
    // 137, so a killed trial never looks like success.
    const int status = g_subprocess_get_if_exited(process_.get())
                           ? g_subprocess_get_exit_status(process_.get())
                           : 128 + g_subprocess_get_term_sig(process_.get());
    facts_.trial =
        SandboxFacts::Trial{.ran = true, .status = status, .output = output ? output.get() : ""};
  } else if (!spawn_error_.empty()) {
    facts_.trial = SandboxFacts::Trial{.ran = false, .status = 0, .output = spawn_error_};
  }
  // A reason ends here with the context untouched; only without one is the sandbox enabled.
  if (const auto reason = sandbox_unavailable_reason(facts_)) {
    log_error(no_sandbox_line(*reason));
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace quorbit::shell::gtk
