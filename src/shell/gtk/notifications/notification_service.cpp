#include "shell/gtk/notifications/notification_service.hpp"

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>

#include <algorithm>

#include "common/diagnostics.hpp"
#include "shell/desktop/installed_icons.hpp"
#include "shell/gtk/desktop/activation.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr int call_timeout_ms = 5000;
// The notifications shown as sources of their own that stay open: the shell keeps every one of
// those until the user clears them, where it keeps the last three of one source.
constexpr std::size_t kept_open_in_shell = 3;
// Ids whose click data is kept. A service that never reports closed notifications must not make
// the table grow for the life of the process.
constexpr std::size_t kept_notifications = 500;

GVariant* notify_parameters(const NotifyCall& call) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& action : call.actions) {
    g_variant_builder_add(&actions, "s", action.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : call.hints) {
    g_variant_builder_add(&hints, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
  }
  return g_variant_new("(susssasa{sv}i)", call.app_name.c_str(), call.replaces_id,
                       call.app_icon.c_str(), call.summary.c_str(), call.body.c_str(), &actions,
                       &hints, call.expire_timeout);
}

}  // namespace

struct NotificationService::PendingShow {
  NotificationService* service;
  NotificationRequest request;
  std::function<void()> on_click;
  std::function<void(Result<void>)> done;
  GObjectPtr<GDBusConnection> bus;  // the connection the show began on, kept while it runs
  ReplyStep next = nullptr;
  bool reply_optional = false;  // a failed call goes on to the next step without a reply
  unsigned generation = 0;      // of the service's owner when the call was made
  FreedesktopClicks clicks = FreedesktopClicks::default_action;
};

NotificationService::NotificationService(const AppConfig& config, GApplication* application)
    : config_(config), app_notifications_(application, [this](const std::string& key) {
        on_application_click(key);
      }) {}

NotificationService::~NotificationService() {
  // Never answered now: their callbacks would outlive the service.
  awaiting_route_.clear();
  if (wake_source_ != 0) {
    g_source_remove(wake_source_);
  }
  if (bus_) {
    g_signal_handlers_disconnect_by_data(bus_.get(), this);
  }
  forget_bus();
}

void NotificationService::add_click_listener(
    std::function<void(const NotificationClick&)> listener) {
  listeners_.push_back(std::move(listener));
}

void NotificationService::with_bus(std::function<void(Result<GDBusConnection*>)> next) {
  if (bus_) {
    next(bus_.get());
    return;
  }
  waiting_for_bus_.push_back(std::move(next));
  connect();
}

void NotificationService::connect() {
  if (connecting_ || bus_) {
    return;
  }
  // A connection of our own to the session bus: the bus closes a connection that sends a message
  // over its size limit, and that must cost at most this service's connection, never the one the
  // application shares with GTK.
  GError* error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!address) {
    GErrorPtr owned(error);
    fail_waiting(owned->message);
    return;
  }
  connecting_ = true;
  g_dbus_connection_new_for_address(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, on_bus_ready, this);
}

void NotificationService::fail_waiting(const std::string& message) {
  auto waiting = std::move(waiting_for_bus_);
  waiting_for_bus_.clear();
  for (auto& next : waiting) {
    next(fail(message));
  }
}

void NotificationService::on_bus_ready(GObject*, GAsyncResult* result, gpointer self) {
  auto* service = static_cast<NotificationService*>(self);
  service->connecting_ = false;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
  if (bus == nullptr) {
    GErrorPtr owned(error);
    service->fail_waiting(owned->message);
    return;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  service->bus_ = adopt(bus);
  g_signal_connect(bus, "closed", G_CALLBACK(on_bus_closed), service);
  service->watch_service(bus);
  auto waiting = std::move(service->waiting_for_bus_);
  service->waiting_for_bus_.clear();
  for (auto& next : waiting) {
    next(bus);
  }
}

void NotificationService::on_bus_closed(GDBusConnection* bus, gboolean, GError* error,
                                        gpointer self) {
  auto* service = static_cast<NotificationService*>(self);
  log_error(fmt::format("the notification service's bus connection closed ({}); reconnecting",
                        error != nullptr ? error->message : "by the bus"));
  g_signal_handlers_disconnect_by_data(bus, service);
  service->forget_bus();
  // Clicks arrive as signals on the connection, so a new one is made at once, not on the next
  // notification.
  service->connect();
}

void NotificationService::forget_bus() {
  app_notifications_.forget();
  // Shows still waiting to learn of the application service go the other way, where the closed
  // connection ends them with its error.
  auto waiting = std::move(awaiting_route_);
  awaiting_route_.clear();
  for (auto& show : waiting) {
    send_to_freedesktop_service(std::move(show));
  }
  if (watch_id_ != 0) {
    g_bus_unwatch_name(watch_id_);
    watch_id_ = 0;
  }
  if (signal_id_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), signal_id_);
    signal_id_ = 0;
  }
  bus_.reset();
  // The owner stays known, so a different one on the next connection counts as a change.
  owner_known_ = false;
  body_markup_.reset();
  clicks_.reset();
}

void NotificationService::route_waiting() {
  auto waiting = std::move(awaiting_route_);
  awaiting_route_.clear();
  for (auto& show : waiting) {
    route(std::move(show));
  }
}

void NotificationService::watch_service(GDBusConnection* bus) {
  app_notifications_.watch(bus, [this] { route_waiting(); });
  watch_id_ = g_bus_watch_name_on_connection(bus, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             on_owner_appeared, on_owner_vanished, this, nullptr);
  signal_id_ = g_dbus_connection_signal_subscribe(bus, service_name, service_interface, nullptr,
                                                  service_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                  on_bus_signal, this, nullptr);
}

void NotificationService::on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                            gpointer self) {
  auto* service = static_cast<NotificationService*>(self);
  if (!service->owner_.empty() && service->owner_ != owner) {
    service->owner_changed();
  }
  if (service->owner_ != owner) {
    service->clicks_.reset();
  }
  service->owner_ = owner;
  service->owner_known_ = true;
  service->route_waiting();
}

void NotificationService::on_owner_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* service = static_cast<NotificationService*>(self);
  if (!service->owner_.empty()) {
    service->owner_changed();
  }
  service->owner_.clear();
  service->owner_known_ = true;
  service->clicks_.reset();
  service->route_waiting();
}

void NotificationService::owner_changed() {
  // Ids are the server's own numbers: the next server hands out the same ones for other
  // notifications, and may render differently.
  ++owner_generation_;
  shown_.clear();
  shown_order_.clear();
  body_markup_.reset();
  clicks_.reset();
  // A close the last one reported waits no more: the ids it names may be the new one's.
  closing_.clear();
  pairing_ = ClosePairing();
  open_in_shell_.clear();
}

void NotificationService::show(NotificationRequest request,
                               std::function<void(Result<void>)> done) {
  show_own(std::move(request), nullptr, std::move(done));
}

void NotificationService::show_own(NotificationRequest request, std::function<void()> on_click,
                                   std::function<void(Result<void>)> done) {
  // The waiting list keeps copyable callbacks, so the pending show is shared until the bus is
  // there and then handed on, whole, to the chain of calls.
  auto pending = std::make_shared<PendingShow>(
      PendingShow{this, std::move(request), std::move(on_click), std::move(done), nullptr, nullptr,
                  false, 0, FreedesktopClicks::default_action});
  with_bus([this, pending](Result<GDBusConnection*> bus) {
    if (!bus) {
      pending->done(std::unexpected(bus.error()));
      return;
    }
    auto show = std::make_unique<PendingShow>(std::move(*pending));
    show->bus = retain(*bus);
    route(std::move(show));
  });
}

void NotificationService::route(std::unique_ptr<PendingShow> show) {
  if (!app_notifications_.known() || !owner_known_) {
    awaiting_route_.push_back(std::move(show));
    return;
  }
  if (!app_notifications_.served() || owner_.empty()) {
    // No GNOME Shell here: what serves org.freedesktop.Notifications clicks by its default action.
    show->clicks = FreedesktopClicks::default_action;
  } else if (clicks_) {
    show->clicks = *clicks_;
  } else if (asking_server_) {
    awaiting_route_.push_back(std::move(show));
    return;
  } else {
    // Which shell, and so which way its clicks can bring a window forward: asked once per owner,
    // and the shows meanwhile wait for the answer.
    asking_server_ = true;
    show->generation = owner_generation_;
    call_service(std::move(show), "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
                 &NotificationService::on_server_information, true);
    return;
  }
  send_routed(std::move(show));
}

void NotificationService::send_routed(std::unique_ptr<PendingShow> show) {
  if (show->clicks == FreedesktopClicks::default_action && app_notifications_.usable()) {
    send_to_application_service(std::move(show));
  } else {
    send_to_freedesktop_service(std::move(show));
  }
}

void NotificationService::on_server_information(std::unique_ptr<PendingShow> show,
                                                GVariant* reply) {
  asking_server_ = false;
  FreedesktopClicks clicks = FreedesktopClicks::default_action;
  if (reply != nullptr) {
    const gchar* name = nullptr;
    const gchar* version = nullptr;
    g_variant_get(reply, "(&s&s&s&s)", &name, nullptr, &version, nullptr);
    const std::string entry = config_.identifier + ".desktop";
    const GObjectPtr<GDesktopAppInfo> listed = adopt(g_desktop_app_info_new(entry.c_str()));
    clicks = freedesktop_clicks(name, version,
                                listed != nullptr || installed_desktop_entry(config_.identifier));
  }
  // The answer of an owner that has gone since is not kept for the one there now, which the
  // shows still waiting ask again; the show that asked goes by it (on a connection that has
  // closed meanwhile, to meet that connection's error).
  if (show->generation == owner_generation_ && bus_ && show->bus.get() == bus_.get()) {
    clicks_ = clicks;
  }
  show->clicks = clicks;
  send_routed(std::move(show));
  route_waiting();
}

void NotificationService::send_to_application_service(std::unique_ptr<PendingShow> show) {
  GDBusConnection* bus = show->bus.get();
  const AppNotification notification = app_notification(show->request, config_);
  // Shared while the service answers (the callback must be copyable), then handed on whole.
  std::shared_ptr<PendingShow> waiting(std::move(show));
  app_notifications_.show(bus, notification, [this, waiting](Result<std::string> key) {
    auto show = std::make_unique<PendingShow>(std::move(*waiting));
    if (key) {
      const std::string& added = *key;
      if (shown_by_key_
              .insert_or_assign(added,
                                Shown{std::move(show->request.extra), std::move(show->on_click)})
              .second) {
        shown_key_order_.push_back(added);
      }
      while (shown_key_order_.size() > kept_notifications) {
        shown_by_key_.erase(shown_key_order_.front());
        shown_key_order_.pop_front();
      }
      show->done({});
      return;
    }
    if (!app_notifications_.usable() && !told_of_refusal_) {
      told_of_refusal_ = true;
      log_error(
          fmt::format("the desktop's application notifications refused this program ({}); showing "
                      "notifications through org.freedesktop.Notifications",
                      key.error().message));
    }
    // A refusal or a hung service: this one still goes out the other way.
    send_to_freedesktop_service(std::move(show));
  });
}

void NotificationService::send_to_freedesktop_service(std::unique_ptr<PendingShow> show) {
  show->generation = owner_generation_;
  if (body_markup_) {
    send(std::move(show), *body_markup_);
  } else if (querying_capabilities_) {
    // One question per server: the shows made meanwhile wait for its answer.
    awaiting_capabilities_.push_back(std::move(show));
  } else {
    querying_capabilities_ = true;
    query_markup_support(std::move(show));
  }
}

void NotificationService::call_service(std::unique_ptr<PendingShow> show, const char* method,
                                       GVariant* parameters, const GVariantType* reply_type,
                                       ReplyStep next, bool reply_optional) {
  show->next = next;
  show->reply_optional = reply_optional;
  GDBusConnection* bus = show->bus.get();
  g_dbus_connection_call(
      bus, service_name, service_path, service_interface, method, parameters, reply_type,
      G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingShow> show(static_cast<PendingShow*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          GErrorPtr owned(error);
          if (!show->reply_optional) {
            show->done(fail(owned->message));
            return;
          }
        }
        NotificationService* service = show->service;
        const ReplyStep step = show->next;
        (service->*step)(std::move(show), reply);
        if (reply != nullptr) {
          g_variant_unref(reply);
        }
      },
      show.release());
}

void NotificationService::query_markup_support(std::unique_ptr<PendingShow> show) {
  // A service that cannot list its capabilities may still show notifications: the question is
  // only whether bodies need escaping, so its failure is not the show's.
  call_service(std::move(show), "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
               &NotificationService::on_capabilities, true);
}

void NotificationService::on_capabilities(std::unique_ptr<PendingShow> show, GVariant* reply) {
  bool markup = false;
  if (reply != nullptr) {
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const gchar* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability)) {
      markup = markup || std::string_view(capability) == "body-markup";
    }
    g_variant_iter_free(capabilities);
  }
  querying_capabilities_ = false;
  if (show->generation == owner_generation_) {
    body_markup_ = markup;
  }
  auto awaiting = std::move(awaiting_capabilities_);
  awaiting_capabilities_.clear();
  send(std::move(show), markup);
  for (auto& next : awaiting) {
    send(std::move(next), markup);
  }
}

void NotificationService::send(std::unique_ptr<PendingShow> show, bool body_markup) {
  show->generation = owner_generation_;
  const NotifyCall call = notify_call(show->request, config_, body_markup, show->clicks, ++serial_);
  call_service(std::move(show), "Notify", notify_parameters(call), G_VARIANT_TYPE("(u)"),
               &NotificationService::on_notified, false);
}

void NotificationService::on_notified(std::unique_ptr<PendingShow> show, GVariant* reply) {
  std::uint32_t id = 0;
  g_variant_get(reply, "(u)", &id);
  // The answer of a server that has gone since: its id means nothing to the one there now.
  if (show->generation == owner_generation_) {
    const bool own_source = show->clicks == FreedesktopClicks::shell_opens_the_program;
    remember(id, Shown{std::move(show->request.extra), std::move(show->on_click), own_source});
    if (own_source) {
      keep_few_open(id);
    }
  }
  show->done({});
}

void NotificationService::keep_few_open(std::uint32_t id) {
  std::erase(open_in_shell_, id);
  open_in_shell_.push_back(id);
  while (open_in_shell_.size() > kept_open_in_shell && bus_) {
    // Its close comes back as one the program asked for, never taken for a click.
    g_dbus_connection_call(bus_.get(), service_name, service_path, service_interface,
                           "CloseNotification", g_variant_new("(u)", open_in_shell_.front()),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr,
                           nullptr, nullptr);
    open_in_shell_.pop_front();
  }
}

void NotificationService::remember(std::uint32_t id, Shown shown) {
  if (shown_.insert_or_assign(id, std::move(shown)).second) {
    shown_order_.push_back(id);
  }
  while (shown_order_.size() > kept_notifications) {
    shown_.erase(shown_order_.front());
    shown_order_.pop_front();
  }
}

void NotificationService::on_bus_signal(GDBusConnection*, const gchar* sender, const gchar*,
                                        const gchar*, const gchar* signal, GVariant* parameters,
                                        gpointer self) {
  static_cast<NotificationService*>(self)->on_signal(sender, signal, parameters);
}

void NotificationService::on_signal(const gchar* sender, const gchar* signal,
                                    GVariant* parameters) {
  if (owner_.empty() || sender == nullptr || owner_ != sender) {
    return;
  }
  const std::string_view name(signal);
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto found = shown_.find(id);
    if (found != shown_.end()) {
      clicked(found->second);
    }
  } else if (name == "ActivationToken" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    // Sent just before the click it goes with: the window that click brings back may come to
    // the front with it.
    std::uint32_t id = 0;
    const gchar* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (shown_.contains(id)) {
      use_activation_token(token);
    }
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    on_closed(id, reason);
  }
}

void NotificationService::on_closed(std::uint32_t id, std::uint32_t reason) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) {
    return;
  }
  Shown shown = std::move(found->second);
  shown_.erase(found);
  std::erase(shown_order_, id);
  std::erase(open_in_shell_, id);
  // Dismissed by the user, which is also how the shell closes one it opened the program for.
  constexpr std::uint32_t dismissed = 2;
  if (!shown.clicks_close_it || reason != dismissed) {
    return;
  }
  const AdminWindows windows = admin_windows_ ? admin_windows_() : AdminWindows{};
  closing_.insert_or_assign(id, std::move(shown));
  pair(ClosePairing::Closed{id, std::chrono::steady_clock::now(), windows.focused, windows.shown});
}

void NotificationService::watch_admin_windows(std::function<AdminWindows()> windows) {
  admin_windows_ = std::move(windows);
}

void NotificationService::admin_window_took_focus(std::chrono::steady_clock::time_point at) {
  pair(ClosePairing::FocusTaken{at});
}

void NotificationService::application_activated(std::chrono::steady_clock::time_point at) {
  pair(ClosePairing::Activated{at});
}

void NotificationService::pair(const ClosePairing::Event& event) {
  const ClosePairing::Decision decision = pairing_.on(event);
  for (const std::uint32_t id : decision.dismissed) {
    closing_.erase(id);
  }
  if (decision.wake_at) {
    wake_at(*decision.wake_at);
  }
  if (!decision.clicked) {
    return;
  }
  const auto found = closing_.find(*decision.clicked);
  if (found == closing_.end()) {
    return;
  }
  // Taken out first: the click may show another notification, which can close this one's id.
  const Shown shown = std::move(found->second);
  closing_.erase(found);
  clicked(shown);
}

void NotificationService::on_application_click(const std::string& key) {
  const auto found = shown_by_key_.find(key);
  if (found != shown_by_key_.end()) {
    clicked(found->second);
  }
}

void NotificationService::clicked(const Shown& shown) {
  if (shown.on_click) {
    // Copied: the call may show another notification, which can reshape the table.
    const auto on_click = shown.on_click;
    on_click();
    return;
  }
  const NotificationClick click{shown.extra};
  for (const auto& listener : listeners_) {
    listener(click);
  }
}

void NotificationService::wake_at(std::chrono::steady_clock::time_point at) {
  if (wake_source_ != 0) {
    g_source_remove(wake_source_);
  }
  const auto delay =
      std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
  wake_source_ =
      g_timeout_add(static_cast<guint>(std::max<std::int64_t>(delay.count(), 1)), on_wake, this);
}

gboolean NotificationService::on_wake(gpointer self) {
  auto* service = static_cast<NotificationService*>(self);
  service->wake_source_ = 0;
  service->pair(ClosePairing::Woken{std::chrono::steady_clock::now()});
  return G_SOURCE_REMOVE;
}

CommandSpec NotificationService::permission_query_command() {
  return CommandSpec{"notifications.permission_query",
                     {},
                     [](App&, const WindowPtr&, const nlohmann::json&, CommandReply reply) {
                       reply(nlohmann::json(true));
                     }};
}

}  // namespace quorbit::shell::gtk
