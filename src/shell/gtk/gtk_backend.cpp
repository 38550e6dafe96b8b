/*
 * Starts GTK, builds the application and wraps it in a runtime that owns it and forwards the event
 * loop to it. The main thread is registered and the program names are set before GTK starts.
 * SIGTERM and SIGINT arrive as main loop sources, so they can call the normal exit.
 */
#include "shell/gtk/gtk_backend.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/main_thread.hpp"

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

// A session that ends, or a terminal's Ctrl-C, asks the application to exit the normal way.
gboolean exit_on_signal(gpointer app) {
  static_cast<GtkApp*>(app)->exit(0);
  // Keeps the source installed, so a later signal is handled too.
  return G_SOURCE_CONTINUE;
}

void set_default_icon(std::span<const unsigned char> png) {
  // The stream borrows the bytes without copying or freeing them; an image that cannot be decoded
  // leaves the default icon unset.
  auto stream = adopt(
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
  if (auto icon = adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr))) {
    gtk_window_set_default_icon(icon.get());
  }
}

}  // namespace

Result<std::unique_ptr<Runtime>> GtkBackend::build(std::unique_ptr<Assembly> assembly,
                                                   const AppConfig& config,
                                                   const AccessRules& rules) {
  adopt_main_thread();
  g_set_prgname(config.package.name.c_str());
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("the window system cannot be started (is DISPLAY set?)");
  }
  set_default_icon(config.package.icon_png);
  auto app = std::make_unique<GtkApp>(std::move(assembly), config, rules);
  // The raw pointer stays valid when the unique_ptr moves into the runtime below.
  g_unix_signal_add(SIGTERM, exit_on_signal, app.get());
  g_unix_signal_add(SIGINT, exit_on_signal, app.get());
  return std::make_unique<GtkRuntime>(std::move(app));
}

}  // namespace quorbit::shell::gtk
