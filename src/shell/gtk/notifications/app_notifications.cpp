/*
 * Sends notifications to the desktop's notification service and turns a click on one back into a
 * call of on_click_ with that notification's key. The key serves both as the notification's id and
 * as the target of its action, so a click says which notification it belongs to. watch() follows
 * the service's owner on the bus, and the owner's name is shared through the Gate with a filter
 * that refuses click activations from any other sender. show() sends, and on_added reports the
 * result and remembers when the service does not know the application.
 */
#include "shell/gtk/notifications/app_notifications.hpp"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <mutex>
#include <string_view>

namespace quorbit::shell::gtk {
namespace {

constexpr const char* service_name = "org.gtk.Notifications";
constexpr const char* service_path = "/org/gtk/Notifications";
constexpr const char* service_interface = "org.gtk.Notifications";
constexpr const char* unknown_application_error = "org.gtk.Notifications.InvalidApp";
constexpr int call_timeout_ms = 5000;

// A key nobody can guess: whoever knew it could click the notification by its action.
std::string new_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on from what is already
  // filled.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    }
  }
  std::string key;
  for (const unsigned char byte : bytes) {
    // Two digits for each byte, leading zero included: byte 10 becomes "0a", and 16 bytes always
    // make 32 characters.
    key += fmt::format("{:02x}", byte);
  }
  return key;
}

// The result is a floating variant, which the "@a{sv}" in show() takes over. An empty body is left
// out rather than sent as empty text.
GVariant* notification_fields(const AppNotification& notification, const std::string& key) {
  GVariantBuilder fields;
  g_variant_builder_init(&fields, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&fields, "{sv}", "title", g_variant_new_string(notification.title.c_str()));
  if (!notification.body.empty()) {
    g_variant_builder_add(&fields, "{sv}", "body", g_variant_new_string(notification.body.c_str()));
  }
  auto icon = adopt(g_themed_icon_new(notification.icon_name.c_str()));
  // May come floating: sunk here so that the one reference dropped below is ours.
  if (GVariant* serialized = g_icon_serialize(G_ICON(icon.get()))) {
    g_variant_ref_sink(serialized);
    g_variant_builder_add(&fields, "{sv}", "icon", serialized);
    g_variant_unref(serialized);
  }
  g_variant_builder_add(&fields, "{sv}", "default-action",
                        g_variant_new_string(notification.default_action.c_str()));
  g_variant_builder_add(&fields, "{sv}", "default-action-target",
                        g_variant_new_string(key.c_str()));
  g_variant_builder_add(&fields, "{sv}", "priority", g_variant_new_string("normal"));
  return g_variant_builder_end(&fields);
}

// The action name a call to the application activates, for the two interfaces GApplication
// answers activations on; empty for any other call.
std::string_view activated_action(GDBusMessage* message) {
  const gchar* interface = g_dbus_message_get_interface(message);
  const gchar* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  // Both methods take the action's name, its parameters and platform data, so one type check
  // covers both and makes reading child 0 valid.
  if (interface == nullptr || member == nullptr || body == nullptr ||
      !g_variant_is_of_type(body, G_VARIANT_TYPE("(sava{sv})"))) {
    return {};
  }
  const std::string_view called(interface);
  const std::string_view method(member);
  if (!(called == "org.freedesktop.Application" && method == "ActivateAction") &&
      !(called == "org.gtk.Actions" && method == "Activate")) {
    return {};
  }
  const gchar* name = nullptr;
  // The name is borrowed from the body, not copied: the returned view is valid only as long as the
  // message is.
  g_variant_get_child(body, 0, "&s", &name);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

}  // namespace

// What the bus thread's filter reads: the application's object path, fixed, and the service's
// current owner, which the main thread changes.
struct AppNotifications::Gate {
  std::string object_path;
  std::mutex mutex;
  std::string owner;

  // Bus names are compared as unique names: with owner ":1.42", a call from ":1.77" is not
  // admitted. While the service has no owner, nobody is.
  bool admits(const gchar* sender) {
    const std::lock_guard lock(mutex);
    return sender != nullptr && !owner.empty() && owner == sender;
  }

  // Runs on GDBus's worker thread for every message of the application's connection.
  static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    auto& gate = **static_cast<std::shared_ptr<Gate>*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return message;
    }
    const gchar* path = g_dbus_message_get_path(message);
    // The path needs no lock, as it is set before the filter is installed. The mutex is taken only
    // for a call that activates the click action; calls for other actions pass whoever sends them.
    if (path == nullptr || gate.object_path != path ||
        activated_action(message) != app_notification_action ||
        gate.admits(g_dbus_message_get_sender(message))) {
      return message;
    }
    if ((g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0) {
      auto reply = adopt(g_dbus_message_new_method_error_literal(
          message, "org.freedesktop.DBus.Error.AccessDenied",
          "notification clicks are taken from the notification service only"));
      g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                     nullptr);
    }
    // The call ends here: the filter owns the message and has to release it when it passes nothing
    // on.
    g_object_unref(message);
    return nullptr;
  }

  // GDBus calls this when it is done with the filter. It frees the heap-held shared pointer, and
  // the Gate goes with its last holder.
  static void release(gpointer data) {
    std::unique_ptr<std::shared_ptr<Gate>> owned(static_cast<std::shared_ptr<Gate>*>(data));
  }
};

// Travels through the asynchronous call from show() to on_added, which deletes it. `generation`
// records which owner the service had when the call was sent.
struct AppNotifications::PendingAdd {
  AppNotifications* self;
  std::string key;
  unsigned generation;
  std::function<void(Result<std::string>)> done;
};

AppNotifications::AppNotifications(GApplication* application,
                                   std::function<void(const std::string&)> on_click)
    : application_(application), on_click_(std::move(on_click)), gate_(std::make_shared<Gate>()) {
  GDBusConnection* bus = application_ != nullptr && g_application_get_is_registered(application_)
                             ? g_application_get_dbus_connection(application_)
                             : nullptr;
  // Without a registered application on a bus there is no filter and no action; the destructor and
  // watch() recognise this by the empty members. The gate exists all the same, so served() and
  // usable() can lock it.
  if (bus == nullptr) {
    return;
  }
  // Must come before the filter is added, because the bus thread reads the path without the lock.
  gate_->object_path = g_application_get_dbus_object_path(application_);
  application_bus_ = retain(bus);
  // The filter may still run once after it is removed: it holds the gate itself.
  filter_id_ = g_dbus_connection_add_filter(
      bus, &Gate::filter, std::make_unique<std::shared_ptr<Gate>>(gate_).release(), &Gate::release);
  action_ = adopt(g_simple_action_new(app_notification_action, G_VARIANT_TYPE_STRING));
  g_signal_connect(action_.get(), "activate", G_CALLBACK(on_action), this);
  // Added after the filter, so the action is never exported without the sender check; the
  // destructor removes the two in the opposite order.
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action_.get()));
}

AppNotifications::~AppNotifications() {
  forget();
  if (action_) {
    g_action_map_remove_action(G_ACTION_MAP(application_), app_notification_action);
    g_signal_handlers_disconnect_by_data(action_.get(), this);
  }
  if (filter_id_ != 0) {
    g_dbus_connection_remove_filter(application_bus_.get(), filter_id_);
  }
}

void AppNotifications::watch(GDBusConnection* bus, std::function<void()> known) {
  // One watch at a time: a second call changes nothing and drops its callback until forget() has
  // ended the first.
  if (watch_id_ != 0) {
    return;
  }
  on_known_ = std::move(known);
  if (!application_bus_) {
    // Nothing to activate for a click: the service stays unused.
    answered();
    return;
  }
  // GDBus reports the current state once at the start, as appeared or vanished, so `known` runs
  // even if the service is absent.
  watch_id_ = g_bus_watch_name_on_connection(bus, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             on_owner_appeared, on_owner_vanished, this, nullptr);
}

// Back to the state before watch(): the empty owner closes the gate for clicks, and resetting
// known_ lets the next watch report again. A callback still waiting is dropped without being run.
void AppNotifications::forget() {
  if (watch_id_ != 0) {
    g_bus_unwatch_name(watch_id_);
    watch_id_ = 0;
  }
  owner_is("");
  known_ = false;
  on_known_ = nullptr;
}

// Only the first answer counts; later changes of owner do not run the callback again.
void AppNotifications::answered() {
  if (!known_) {
    known_ = true;
    if (on_known_) {
      // Moved out first: what it runs may watch again.
      auto known = std::move(on_known_);
      on_known_ = nullptr;
      known();
    }
  }
}

bool AppNotifications::served() const {
  const std::lock_guard lock(gate_->mutex);
  return !gate_->owner.empty();
}

// Differs from served() once the service has refused the application: it is still there, but of no
// use until its owner changes.
bool AppNotifications::usable() const {
  const std::lock_guard lock(gate_->mutex);
  return !gate_->owner.empty() && !refused_;
}

void AppNotifications::owner_is(const std::string& owner) {
  const std::lock_guard lock(gate_->mutex);
  // A repeated report of the same owner must not clear a refusal. Losing the owner counts as a
  // change too, so a restart of the service moves the generation on by two.
  if (gate_->owner != owner) {
    // A new service may know the program where the last one did not.
    ++owner_generation_;
    refused_ = false;
    gate_->owner = owner;
  }
}

void AppNotifications::on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                         gpointer self) {
  auto* notifications = static_cast<AppNotifications*>(self);
  notifications->owner_is(owner);
  notifications->answered();
}

void AppNotifications::on_owner_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* notifications = static_cast<AppNotifications*>(self);
  notifications->owner_is("");
  notifications->answered();
}

void AppNotifications::show(GDBusConnection* bus, const AppNotification& notification,
                            std::function<void(Result<std::string>)> done) {
  auto pending =
      std::make_unique<PendingAdd>(PendingAdd{this, new_key(), owner_generation_, std::move(done)});
  const char* app_id = g_application_get_application_id(application_);
  GVariant* parameters = g_variant_new("(ss@a{sv})", app_id, pending->key.c_str(),
                                       notification_fields(notification, pending->key));
  // The call takes over the floating parameters. `pending` is released to on_added, which runs
  // exactly once, also when the call fails or its 5000 ms run out.
  g_dbus_connection_call(bus, service_name, service_path, service_interface, "AddNotification",
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
                         on_added, pending.release());
}

void AppNotifications::on_added(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingAdd> pending(static_cast<PendingAdd*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    pending->done(std::move(pending->key));
    return;
  }
  // Failures that did not come from the service, such as a timeout, have no remote error name.
  // They reach `done` but leave refused_ alone, so the service stays usable.
  GErrorPtr owned(error);
  GCharPtr remote(g_dbus_error_get_remote_error(owned.get()));
  AppNotifications* self = pending->self;
  if (remote && std::string_view(remote.get()) == unknown_application_error &&
      pending->generation == self->owner_generation_) {
    self->refused_ = true;
  }
  pending->done(fail(owned->message));
}

void AppNotifications::on_action(GSimpleAction*, GVariant* parameter, gpointer self) {
  // The target is the key that show() put into the notification. The type is checked because
  // g_variant_get_string accepts only string-like variants.
  if (parameter != nullptr && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) {
    static_cast<AppNotifications*>(self)->on_click_(g_variant_get_string(parameter, nullptr));
  }
}

}  // namespace quorbit::shell::gtk
