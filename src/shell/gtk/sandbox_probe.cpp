#include "shell/gtk/sandbox_probe.hpp"

#include <sys/wait.h>

#include <array>
#include <string>

#include "common/diagnostics.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/web_sandbox.hpp"

namespace quorbit::shell::gtk {
namespace {

// WebKit runs these two by these paths, not through PATH.
constexpr const char* bubblewrap = "/usr/bin/bwrap";
constexpr const char* dbus_proxy = "/usr/bin/xdg-dbus-proxy";

bool is_executable(const char* path) {
  return g_file_test(path, G_FILE_TEST_IS_EXECUTABLE) != FALSE &&
         g_file_test(path, G_FILE_TEST_IS_REGULAR) != FALSE;
}

// A web process that bubblewrap cannot start dies before its first page, again after every
// reload, so the same namespaces are tried once here instead. Without user namespaces (some
// containers, locked-down kernels) this fails at once with bubblewrap's own reason.
SandboxFacts::Trial try_bubblewrap() {
  std::array<const gchar*, 16> argv = {bubblewrap,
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
  gchar* standard_error = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  const gboolean ran =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                   nullptr, nullptr, nullptr, &standard_error, &wait_status, &error);
  const GCharPtr output(standard_error);
  const GErrorPtr owned(error);
  if (!ran) {
    return {.ran = false, .status = 0, .output = owned ? owned->message : ""};
  }
  const int status =
      WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return {.ran = true, .status = status, .output = output ? output.get() : ""};
}

}  // namespace

void enable_sandbox_if_possible(WebKitWebContext* context) {
  SandboxFacts facts;
  const gchar* disable = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  facts.disabled_by_environment = disable != nullptr && *disable != '\0';
  facts.bubblewrap_found = is_executable(bubblewrap);
  facts.dbus_proxy_found = is_executable(dbus_proxy);
  if (!facts.disabled_by_environment && facts.bubblewrap_found && facts.dbus_proxy_found) {
    facts.trial = try_bubblewrap();
  }
  if (const auto reason = sandbox_unavailable_reason(facts)) {
    log_error(no_sandbox_line(*reason));
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace quorbit::shell::gtk
