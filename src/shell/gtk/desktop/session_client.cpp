/*
 * Finds which known session manager owns its bus name, then talks to it, or to the portal when
 * there is none, through calls whose answers come back to static callbacks on the same object. The
 * hold needs the bus that start sets. A hold is tracked as wanted, asked for and held: hold_logout
 * sends at most one request at a time, on_held records what came back, and release_logout sends
 * the release or leaves it to on_held. The manager's signals are subscribed to once registration
 * succeeds, and run the two callbacks.
 */
#include "shell/gtk/desktop/session_client.hpp"

#include <fmt/format.h>

#include <string_view>

#include "common/diagnostics.hpp"

namespace quorbit::shell::gtk {
namespace {

// Each row gives bus name, object path, interface and client interface. All four are spelled out
// because one does not follow from another: Xfce's bus name ends in "SessionManager", its
// interface in "Session.Manager". The rows are tried in this order.
constexpr SessionManagerName session_managers[] = {
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
     "org.gnome.SessionManager.ClientPrivate"},
    {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager",
     "org.xfce.Session.Client"},
};
constexpr const char* portal = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr guint32 logout_flag = 1;  // the managers' and the portal's alike

// GTK takes DESKTOP_AUTOSTART_ID out of the environment as it loads, so that the programs this one
// starts do not take it for theirs; the session manager that started this program knows it by it.
// The environment the process started with still holds it.
std::string autostart_id() {
  // The file is a run of entries, each ended by a zero byte. In "A=1\0DESKTOP_AUTOSTART_ID=x\0"
  // the first end is at 3, so 4 bytes are dropped and the next entry matches, giving "x". An
  // unreadable file or a missing entry gives an empty id.
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents("/proc/self/environ", &contents, &length, nullptr)) {
    return {};
  }
  const GCharPtr owned(contents);
  constexpr std::string_view key = "DESKTOP_AUTOSTART_ID=";
  // The length is passed because the contents hold zero bytes: built from the pointer alone, the
  // view would stop after the first entry.
  std::string_view rest(contents, length);
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    if (const auto entry = rest.substr(0, end); entry.starts_with(key)) {
      return std::string(entry.substr(key.size()));
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  return {};
}

std::string message_of(GError* error) {
  // Cuts GDBus's "GDBus.Error:name: " prefix off the message, in place. The error must not be
  // null.
  g_dbus_error_strip_remote_error(error);
  return printable(error->message);
}

// No one there to hold a logout off: no manager or portal, or one without the call (Xfce's
// manager, a portal without an Inhibit backend). Nothing would hold the session then anyway.
bool nobody_to_ask(const GError* error) {
  for (const int code :
       {G_DBUS_ERROR_SERVICE_UNKNOWN, G_DBUS_ERROR_NAME_HAS_NO_OWNER, G_DBUS_ERROR_UNKNOWN_METHOD,
        G_DBUS_ERROR_UNKNOWN_INTERFACE, G_DBUS_ERROR_UNKNOWN_OBJECT}) {
    if (g_error_matches(error, G_DBUS_ERROR, code)) {
      return true;
    }
  }
  return false;
}

}  // namespace

const SessionManagerName* running_session_manager() {
  // These calls block, unlike those of SessionClient, because the caller needs the answer to
  // construct one.
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    return nullptr;
  }
  for (const auto& manager : session_managers) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", manager.name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) {
      // A failed question counts as "not this one", and the next manager is tried.
      continue;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (owned) {
      // Points into the constant table, so it stays valid as long as the program runs and nobody
      // frees it.
      return &manager;
    }
  }
  return nullptr;
}

SessionClient::SessionClient(std::string application_id, const SessionManagerName* manager,
                             std::function<void()> query_end, std::function<void()> end)
    : application_id_(std::move(application_id)),
      manager_(manager),
      query_end_(std::move(query_end)),
      end_(std::move(end)),
      cancellable_(adopt(g_cancellable_new())) {}

SessionClient::~SessionClient() {
  // An answer still on its way then finishes as cancelled, and its callback returns before it
  // touches the freed object. The signal subscription has no cancellable, so it is taken back by
  // its id.
  g_cancellable_cancel(cancellable_.get());
  if (signal_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), signal_subscription_);
  }
}

void SessionClient::start(GDBusConnection* bus) {
  if (bus == nullptr) {
    return;
  }
  // Kept even without a manager, since the portal's hold goes over the same connection.
  bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  if (manager_ == nullptr) {
    return;
  }
  g_dbus_connection_call(bus, manager_->name, manager_->path, manager_->interface, "RegisterClient",
                         g_variant_new("(ss)", application_id_.c_str(), autostart_id().c_str()),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                         cancellable_.get(), on_registered, this);
}

void SessionClient::on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  const GErrorPtr owned(error);
  // Has to come before any use of self, which may already be destroyed here.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return;  // this client is gone
  }
  auto* client = static_cast<SessionClient*>(self);
  if (reply == nullptr) {
    log_error(fmt::format(
        "not registered with the session manager, so a logout will not ask the pages about "
        "unsaved input: {}",
        message_of(error)));
    return;
  }
  const gchar* path = nullptr;
  // "&o" lends a pointer into the reply, so the path is copied into client_path_ before the reply
  // is released.
  g_variant_get(reply, "(&o)", &path);
  client->client_path_ = path;
  g_variant_unref(reply);
  // The null member lets every signal of the client interface through, and on_signal sorts them by
  // name; the object path limits them to this client's own.
  client->signal_subscription_ = g_dbus_connection_signal_subscribe(
      client->bus_.get(), client->manager_->name, client->manager_->client_interface, nullptr,
      client->client_path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, client, nullptr);
}

void SessionClient::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* signal, GVariant*, gpointer self) {
  auto* client = static_cast<SessionClient*>(self);
  const std::string_view name(signal);
  // query_end_ must leave this object alive, as the response is sent through it afterwards.
  // Messages on one connection keep their order, so a hold asked for inside query_end_ goes out
  // ahead of the response.
  if (name == "QueryEndSession") {
    // The pages are asked now; what holds the logout off is the hold they take while asked, so
    // the answer itself goes at once.
    client->query_end_();
    client->call_client("EndSessionResponse", g_variant_new("(bs)", TRUE, ""));
  } else if (name == "EndSession" || name == "Stop") {
    // "Stop" asks for no response, so it only unregisters and ends.
    if (name == "EndSession") {
      client->call_client("EndSessionResponse", g_variant_new("(bs)", TRUE, ""));
    }
    // Sent before the loop ends, which flushes the bus.
    g_dbus_connection_call(client->bus_.get(), client->manager_->name, client->manager_->path,
                           client->manager_->interface, "UnregisterClient",
                           g_variant_new("(o)", client->client_path_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    // Comes last: nothing here uses the client after end_ has run.
    client->end_();
  }
}

// Sends without a callback or the cancellable, so the reply is ignored and the destructor does not
// call it back. The call takes over the floating arguments. client_path_ must be set, which holds
// for on_signal because the subscription follows registration.
void SessionClient::call_client(const char* method, GVariant* arguments) {
  g_dbus_connection_call(bus_.get(), manager_->name, client_path_.c_str(),
                         manager_->client_interface, method, arguments, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void SessionClient::hold_logout(const std::string& reason) {
  // Set even when a request is already out. With hold, release, hold before the first answer, only
  // one request is sent, and on_held finds the hold wanted and keeps it.
  hold_wanted_ = true;
  if (!bus_ || hold_asked_ || held()) {
    return;
  }
  hold_asked_ = true;
  if (manager_ != nullptr) {
    g_dbus_connection_call(
        bus_.get(), manager_->name, manager_->path, manager_->interface, "Inhibit",
        g_variant_new("(susu)", application_id_.c_str(), 0U, reason.c_str(), logout_flag),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(), on_held,
        this);
    return;
  }
  // The portal takes the reason in a dictionary of options; g_variant_new consumes the builder, so
  // it needs no clearing.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
  g_dbus_connection_call(bus_.get(), portal, portal_path, "org.freedesktop.portal.Inhibit",
                         "Inhibit", g_variant_new("(sua{sv})", "", logout_flag, &options),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                         cancellable_.get(), on_held, this);
}

void SessionClient::on_held(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  const GErrorPtr owned(error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return;
  }
  auto* client = static_cast<SessionClient*>(self);
  // Reset on failure too, so that the next hold_logout asks again. The failure itself is logged
  // once per client.
  client->hold_asked_ = false;
  if (reply == nullptr) {
    if (!nobody_to_ask(error) && !client->hold_failure_said_) {
      client->hold_failure_said_ = true;
      log_error(
          fmt::format("a logout is not held off while the pages are asked: {}", message_of(error)));
    }
    return;
  }
  // The manager answers with a number, the portal with an object path. Whichever is stored makes
  // held() true, and send_release picks its call by it.
  if (client->manager_ != nullptr) {
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    client->cookie_ = cookie;
  } else {
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    client->request_handle_ = handle;
  }
  g_variant_unref(reply);
  // Let go of meanwhile: the hold goes as soon as it came.
  if (!client->hold_wanted_) {
    client->send_release();
  }
}

void SessionClient::release_logout() {
  // With the request still unanswered there is no cookie or handle to give back yet; on_held sees
  // this flag and releases on arrival.
  hold_wanted_ = false;
  if (held()) {
    send_release();
  }
}

// Call only while held(): without a cookie it takes the portal's handle to be set.
void SessionClient::send_release() {
  if (cookie_) {
    g_dbus_connection_call(bus_.get(), manager_->name, manager_->path, manager_->interface,
                           "Uninhibit", g_variant_new("(u)", *cookie_), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  } else {
    g_dbus_connection_call(bus_.get(), portal, request_handle_.c_str(),
                           "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  }
  // Forgotten without waiting for the reply, so a hold_logout right after this sends a new
  // request.
  cookie_.reset();
  request_handle_.clear();
}

}  // namespace quorbit::shell::gtk
