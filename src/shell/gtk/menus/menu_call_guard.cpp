/*
 * Counts the ids, events and property names that an incoming menu method call asks for and lets
 * refuse_menu_call judge the counts. A refused call ends in the connection filter, after an error
 * reply if the caller waits for one; other messages pass on untouched. The counting reads only the
 * structure of the body, after a check of its type, and the filter keeps no state from one call to
 * the next.
 */
#include "shell/gtk/menus/menu_call_guard.hpp"

#include <string_view>

#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/menus/menu_call_limits.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr const char* menu_interface = "com.canonical.dbusmenu";

// `index` must be within the body, which the type checks in size_of ensure. The child comes with a
// reference of its own, dropped here.
std::size_t children(GVariant* body, std::size_t index) {
  GVariant* child = g_variant_get_child_value(body, index);
  const std::size_t count = g_variant_n_children(child);
  g_variant_unref(child);
  return count;
}

// How much the call asks for; a body of another type is left to the menu server to refuse.
MenuCallSize size_of(std::string_view method, GVariant* body) {
  MenuCallSize size;
  if (body == nullptr) {
    return size;
  }
  if (method == "GetLayout" && g_variant_is_of_type(body, G_VARIANT_TYPE("(iias)"))) {
    size.property_names = children(body, 2);
  } else if (method == "GetGroupProperties" &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(aias)"))) {
    // A body with three ids and two names gives ids = 3 and property_names = 2.
    size.ids = children(body, 0);
    size.property_names = children(body, 1);
  } else if (method == "AboutToShowGroup" && g_variant_is_of_type(body, G_VARIANT_TYPE("(ai)"))) {
    size.ids = children(body, 0);
  } else if (method == "EventGroup" && g_variant_is_of_type(body, G_VARIANT_TYPE("(a(isvu))"))) {
    size.events = children(body, 0);
  }
  return size;
}

// Runs on GDBus's worker thread for every message of the connection, so it looks no further than
// the header of anything that is not a call to the menu.
GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                     gpointer menu_path) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  const gchar* path = g_dbus_message_get_path(message);
  const gchar* interface = g_dbus_message_get_interface(message);
  const gchar* member = g_dbus_message_get_member(message);
  if (path == nullptr || interface == nullptr || member == nullptr ||
      std::string_view(path) != static_cast<const char*>(menu_path) ||
      std::string_view(interface) != menu_interface) {
    return message;
  }
  const auto refusal = refuse_menu_call(member, size_of(member, g_dbus_message_get_body(message)));
  if (!refusal) {
    return message;
  }
  if ((g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0) {
    auto reply = adopt(g_dbus_message_new_method_error_literal(
        message, "org.freedesktop.DBus.Error.LimitsExceeded", refusal->c_str()));
    g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
  }
  // A filter owns the message it is given. Returning null stops delivery, so the reference must be
  // released here or the message leaks.
  g_object_unref(message);
  return nullptr;
}

}  // namespace

guint guard_menu_calls(GDBusConnection* bus, const char* menu_path) {
  return g_dbus_connection_add_filter(bus, filter, const_cast<char*>(menu_path), nullptr);
}

}  // namespace quorbit::shell::gtk
