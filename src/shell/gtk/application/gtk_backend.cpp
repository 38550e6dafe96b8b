#include "shell/gtk/application/gtk_backend.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

#include "common/diagnostics.hpp"
#include "shell/desktop/installed_icons.hpp"
#include "shell/gtk/application/gtk_app.hpp"
#include "shell/gtk/desktop/activation.hpp"
#include "shell/gtk/desktop/session_client.hpp"
#include "shell/gtk/desktop/terminal_signals.hpp"
#include "shell/gtk/support/accessibility.hpp"
#include "shell/gtk/support/main_thread.hpp"
#include "shell/gtk/web/rendering_environment.hpp"
#include "shell/gtk/web/sandbox_probe.hpp"

namespace quorbit::shell::gtk {
namespace {

class GtkRuntime final : public Runtime {
 public:
  explicit GtkRuntime(std::unique_ptr<GtkApp> app) : app_(std::move(app)) {}
  App& app() override { return *app_; }

 protected:
  int run_event_loop(RunEventHandler handler) override { return app_->run(std::move(handler)); }

 private:
  std::unique_ptr<GtkApp> app_;
};

// A session that ends, a terminal's Ctrl-C or a terminal that closes asks the application to exit
// the normal way: the pages are asked first. A second signal while they are asked does not wait
// for them.
gboolean exit_on_signal(gpointer data) {
  static_cast<GtkApp*>(data)->quit_on_signal();
  return G_SOURCE_CONTINUE;
}

void set_default_icon(std::span<const unsigned char> png) {
  auto stream = adopt(
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
  if (auto icon = adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr))) {
    gtk_window_set_default_icon(icon.get());
  }
}

// Where this program was started from, read now: a restart starts whatever is installed there
// then, also after an update has replaced the files.
std::string program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string{} : path.string();
}

}  // namespace

Result<std::unique_ptr<Runtime>> GtkBackend::build(std::unique_ptr<Assembly> assembly,
                                                   const AppConfig& config,
                                                   const AccessRules& rules) {
  adopt_main_thread();
  // Before the sandbox trial starts a thread of GLib's, since the environment changes here.
  turn_off_unused_gl();
  turn_off_memory_polling();
  // Runs while the window system starts; its answer is needed when the web context is made.
  SandboxTrial sandbox = SandboxTrial::start();
  // The identifier names the program everywhere the desktop looks: WM_CLASS under X11, the app
  // id under Wayland, the bus name, and the installed desktop entry.
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  keep_launch_activation_token();
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("the window system cannot be started (is DISPLAY set?)");
  }
  // After starting GTK, which would otherwise set the class to the name with a capital letter.
  gdk_set_program_class(config.identifier.c_str());
  name_accessible_application();

  auto application =
      // A later launch sends its environment along: its activation token is there.
      adopt(gtk_application_new(config.identifier.c_str(),
                                static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                               G_APPLICATION_SEND_ENVIRONMENT)));
  // Registered with the session manager, the application hears of a logout before it happens
  // and can ask its pages about unsaved input meanwhile. GTK's own registration waits for the
  // manager's answer without end, so where a manager runs the program registers itself, without
  // waiting (SessionClient); elsewhere GTK watches the desktop portal's session, which waits for
  // nothing.
  const SessionManagerName* session_manager = running_session_manager();
  g_object_set(application.get(), "register-session", session_manager == nullptr, nullptr);
  GError* error = nullptr;
  // A copy that finds another asks that one for its actions and waits for the answer.
  give_back_terminal_signals();
  const bool registered = g_application_register(G_APPLICATION(application.get()), nullptr, &error);
  if (registered && !g_application_get_is_remote(G_APPLICATION(application.get()))) {
    hold_terminal_signals_again();
  }
  if (!registered) {
    GErrorPtr owned(error);
    return fail(
        fmt::format("the application could not register on the session bus: {}", owned->message));
  }
  if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
    // Another copy runs: it gets this launch's arguments and directory, and this copy ends
    // here, before it has built anything of its own.
    const int status = g_application_run(G_APPLICATION(application.get()), argc_, argv_);
    std::fflush(nullptr);
    std::_Exit(status);
  }
  forget_launch_activation_token();
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application.get()))) {
    // A bus that goes away (a daemon restart, an oversized message) must not take the admin
    // windows with it; the program carries on without what the bus gave it.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
  } else {
    log_error("no session bus: this copy runs alone, without the check for another running copy");
  }

  if (auto icons = installed_icon_folder(config.identifier)) {
    // An install outside the desktop's data folders (/opt, an unpacked package) is found too.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons->c_str());
    gtk_window_set_default_icon_name(config.identifier.c_str());
  } else {
    set_default_icon(config.package.icon_png);
  }
  auto app = std::make_unique<GtkApp>(std::move(application), std::move(assembly), config, rules,
                                      program_path(), std::move(sandbox), session_manager);
  if (auto menu = app->install_menu_bar(); !menu) {
    return std::unexpected(menu.error());
  }
  read_terminal_signals(exit_on_signal, app.get());
  return std::make_unique<GtkRuntime>(std::move(app));
}

}  // namespace quorbit::shell::gtk
