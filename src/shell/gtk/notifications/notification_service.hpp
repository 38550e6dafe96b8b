#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/commands.hpp"
#include "shell/gtk/notifications/app_notifications.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/notifications.hpp"
#include "shell/notifications/notification_close_pairing.hpp"

namespace quorbit::shell::gtk {

// The program's admin windows as a close of a notification finds them.
struct AdminWindows {
  bool focused = false;
  bool shown = false;
};

// Notifications through the desktop's application notification service (org.gtk.Notifications,
// GNOME's) where the desktop offers one that knows the program, otherwise through
// org.freedesktop.Notifications on the session bus. Every call is asynchronous with a timeout, so
// a missing or hung service never stalls a window. Clicks are believed only from the bus name
// that owns the service, and only for notifications this program showed.
//
// GNOME Shell before 46 brings no window forward for a click through its application service or
// for a default action: there the program shows its notifications without a default action, the
// shell answers a click by focusing the program's window (or launching it when none is shown),
// and the notification's close paired with that focus or launch is the click.
class NotificationService final : public Notifications {
 public:
  // `application`: the registered application, whose activations carry the clicks of the
  // application notification service.
  NotificationService(const AppConfig& config, GApplication* application);
  ~NotificationService() override;
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  void show(NotificationRequest request, std::function<void(Result<void>)> done) override;
  void add_click_listener(std::function<void(const NotificationClick&)> listener) override;
  // A notification of the shell's own (a finished download): a click runs `on_click` and never
  // reaches the click listeners, which act on admin pages.
  void show_own(NotificationRequest request, std::function<void()> on_click,
                std::function<void(Result<void>)> done);

  // What a close of a notification needs to know of the windows; asked as the close arrives.
  void watch_admin_windows(std::function<AdminWindows()> windows);
  // An admin window became the desktop's focused window; the desktop activated the program.
  void admin_window_took_focus(std::chrono::steady_clock::time_point at);
  void application_activated(std::chrono::steady_clock::time_point at);

  // The page command behind the standard interface's permission state.
  CommandSpec permission_query_command();

 private:
  struct PendingShow;
  // What a click on a shown notification acts on.
  struct Shown {
    NotificationExtra extra;
    std::function<void()> on_click;  // set for the shell's own
    bool clicks_close_it = false;    // shown for the shell that opens the program itself
  };
  using ReplyStep = void (NotificationService::*)(std::unique_ptr<PendingShow>, GVariant*);

  // Calls a method of the service; the reply goes on to the next step. A failure or time-out
  // ends the show with its error, unless the reply is optional: then the next step gets none.
  void call_service(std::unique_ptr<PendingShow> show, const char* method, GVariant* parameters,
                    const GVariantType* reply_type, ReplyStep next, bool reply_optional);
  void on_capabilities(std::unique_ptr<PendingShow> show, GVariant* reply);
  void on_notified(std::unique_ptr<PendingShow> show, GVariant* reply);
  void on_server_information(std::unique_ptr<PendingShow> show, GVariant* reply);

  void with_bus(std::function<void(Result<GDBusConnection*>)> next);
  void connect();
  void fail_waiting(const std::string& message);
  void forget_bus();
  void watch_service(GDBusConnection* bus);
  void query_markup_support(std::unique_ptr<PendingShow> show);
  void send(std::unique_ptr<PendingShow> show, bool body_markup);
  // Picks the service once the bus has said whether the application service is there.
  void route(std::unique_ptr<PendingShow> show);
  void route_waiting();
  // Through the service the show's way of clicks calls for.
  void send_routed(std::unique_ptr<PendingShow> show);
  void send_to_application_service(std::unique_ptr<PendingShow> show);
  void send_to_freedesktop_service(std::unique_ptr<PendingShow> show);
  void on_application_click(const std::string& key);
  void clicked(const Shown& shown);
  void owner_changed();
  void remember(std::uint32_t id, Shown shown);
  void on_signal(const gchar* sender, const gchar* signal, GVariant* parameters);
  void on_closed(std::uint32_t id, std::uint32_t reason);
  void keep_few_open(std::uint32_t id);
  void pair(const ClosePairing::Event& event);
  void wake_at(std::chrono::steady_clock::time_point at);
  static gboolean on_wake(gpointer self);

  static void on_bus_ready(GObject*, GAsyncResult* result, gpointer self);
  static void on_bus_closed(GDBusConnection* bus, gboolean remote_peer_vanished, GError* error,
                            gpointer self);
  static void on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
  static void on_owner_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_bus_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                            const gchar* signal, GVariant* parameters, gpointer self);

  const AppConfig& config_;
  GObjectPtr<GDBusConnection> bus_;
  bool connecting_ = false;
  std::vector<std::function<void(Result<GDBusConnection*>)>> waiting_for_bus_;
  guint watch_id_ = 0;
  guint signal_id_ = 0;
  std::string owner_;              // unique bus name of the service's current owner
  unsigned owner_generation_ = 0;  // counts changes of the service's owner
  bool owner_known_ = false;       // the bus has said whether the service has an owner
  std::optional<bool> body_markup_;
  // How the current owner tells of clicks; asked only where the desktop also serves
  // application notifications, as GNOME Shell does.
  std::optional<FreedesktopClicks> clicks_;
  bool asking_server_ = false;
  bool querying_capabilities_ = false;
  std::vector<std::unique_ptr<PendingShow>> awaiting_capabilities_;
  std::map<std::uint32_t, Shown> shown_;
  std::deque<std::uint32_t> shown_order_;
  std::vector<std::function<void(const NotificationClick&)>> listeners_;
  // Shown through the application service, by their keys; the keys are this program's own, so
  // they stay good across a restart of the service, which keeps its notifications.
  std::map<std::string, Shown> shown_by_key_;
  std::deque<std::string> shown_key_order_;
  AppNotifications app_notifications_;
  std::vector<std::unique_ptr<PendingShow>> awaiting_route_;
  std::uint64_t serial_ = 0;  // of the notifications shown for the shell that opens the program
  std::function<AdminWindows()> admin_windows_;
  ClosePairing pairing_;
  guint wake_source_ = 0;
  std::map<std::uint32_t, Shown> closing_;   // closed, waiting for the pairing's decision
  std::deque<std::uint32_t> open_in_shell_;  // shown as sources of their own, oldest first
  bool told_of_refusal_ = false;
};

}  // namespace quorbit::shell::gtk
