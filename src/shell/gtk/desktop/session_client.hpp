#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {

// A session manager of the desktop's on the session bus: GNOME's, or Xfce's, which speaks the same.
struct SessionManagerName {
  const char* name;
  const char* path;
  const char* interface;
  const char* client_interface;
};

// The one that owns its name now, asked of the bus itself (which always answers at once); none
// when there is no bus or no such manager.
const SessionManagerName* running_session_manager();

// The program as a client of the session manager, in place of GtkApplication's "register-session":
// GTK waits for the manager's answer to its registration without end, so a manager that never
// answered meant no window ever. Here nothing waits: the registration, the hold on a logout and its
// release are asked on the bus, and answered whenever the manager answers. A logout that the
// manager announces runs `query_end` (the pages are asked while the session waits); a session that
// ends runs `end`. Without a session manager the hold is asked of the desktop portal, and GTK's own
// watch on the portal's session announces a logout. Main thread only.
class SessionClient {
 public:
  SessionClient(std::string application_id, const SessionManagerName* manager,
                std::function<void()> query_end, std::function<void()> end);
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // Asks to be registered; returns at once. A manager that refuses, or has not answered within
  // D-Bus's usual 25 s, gets one line on standard error.
  void start(GDBusConnection* bus);
  // Asks the session not to log out, until release_logout.
  void hold_logout(const std::string& reason);
  void release_logout();

 private:
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_held(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant*, gpointer self);
  void call_client(const char* method, GVariant* arguments);
  void send_release();
  bool held() const { return cookie_.has_value() || !request_handle_.empty(); }

  std::string application_id_;
  const SessionManagerName* manager_;
  std::function<void()> query_end_;
  std::function<void()> end_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancellable_;  // cancelled when this goes: no answer reaches it then
  std::string client_path_;               // once registered
  guint signal_subscription_ = 0;
  // The hold on a logout: wanted, being asked for, or held (the manager's cookie, or the
  // portal's request handle).
  bool hold_wanted_ = false;
  bool hold_asked_ = false;
  std::optional<guint32> cookie_;
  std::string request_handle_;
  bool hold_failure_said_ = false;
};

}  // namespace quorbit::shell::gtk
