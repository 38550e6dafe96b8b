/*
 * Puts a tray icon and its menu on the session bus and keeps it registered with the desktop's
 * watcher. start exports the object and menu, then claims the bus name, then watches for the
 * watcher; each time the watcher appears the item registers again. Calls from the host become
 * TrayIconEvents for on_event_, while menu choices reach on_menu_item_ by entry id. Registration
 * answers and watcher losses both go through report, which holds the presence state that the next
 * one is judged against.
 */
#include "shell/gtk/tray/status_notifier_item.hpp"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <unistd.h>

#include "common/diagnostics.hpp"
#include "shell/gtk/desktop/activation.hpp"
#include "shell/gtk/menus/menu_call_guard.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/StatusNotifierItem/Menu";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
// The key under which a menu item carries the id of its MenuEntry, from build_menu to
// on_item_activated.
constexpr const char* id_key = "quorbit-menu-item-id";

constexpr const char* introspection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The XML is parsed on the first call and the node is kept for the life of the process; the result
// is borrowed from it and must not be freed.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  return node->interfaces[0];
}

// An empty array has no element to take its type from, so the element type is spelled out. The
// result is a floating reference for the caller to consume.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// Decodes the icon once, so that property reads only have to wrap finished bytes. With no icon, or
// one that fails to decode, argb_ stays empty, which icon_pixmaps answers with an empty list.
StatusNotifierItem::StatusNotifierItem(TrayIconSpec spec,
                                       std::function<void(const std::string&)> on_menu_item,
                                       std::function<void(const TrayIconEvent&)> on_event)
    : spec_(std::move(spec)),
      on_menu_item_(std::move(on_menu_item)),
      on_event_(std::move(on_event)),
      bus_name_(fmt::format("org.kde.StatusNotifierItem-{}-1", getpid())) {
  if (spec_.icon_png.empty()) {
    return;
  }
  // The stream reads the bytes in place without copying them; spec_ holds them for longer than
  // this local stream lives.
  auto stream = adopt(g_memory_input_stream_new_from_data(
      spec_.icon_png.data(), static_cast<gssize>(spec_.icon_png.size()), nullptr));
  auto decoded = adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
  // An icon that cannot be decoded is left out; the tray icon is shown without an image.
  if (!decoded) {
    return;
  }
  // The copy has four channels whether or not the PNG had alpha, which the fixed step of 4 bytes
  // below depends on. FALSE means no colour is turned transparent.
  auto pixbuf = adopt(gdk_pixbuf_add_alpha(decoded.get(), FALSE, 0, 0, 0));
  icon_width_ = gdk_pixbuf_get_width(pixbuf.get());
  icon_height_ = gdk_pixbuf_get_height(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  argb_.reserve(static_cast<std::size_t>(icon_width_) * icon_height_ * 4);
  for (int y = 0; y < icon_height_; ++y) {
    // Rows may be padded, so each one is found by the stride and not by width * 4.
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < icon_width_; ++x) {
      const guchar* rgba = row + static_cast<std::ptrdiff_t>(x) * 4;
      // Moves alpha from last to first: a pixel stored as 10 20 30 ff goes out as ff 10 20 30.
      argb_.insert(argb_.end(), {rgba[3], rgba[0], rgba[1], rgba[2]});
    }
  }
}

// An id is still 0 for a step start never reached, so an item without a bus, or one whose export
// failed, skips that step here. This body runs before the members are destroyed, so bus_ still
// holds the connection the object and the filter are removed from.
StatusNotifierItem::~StatusNotifierItem() {
  if (watch_id_ != 0) {
    g_bus_unwatch_name(watch_id_);
  }
  if (name_id_ != 0) {
    g_bus_unown_name(name_id_);
  }
  if (object_id_ != 0) {
    g_dbus_connection_unregister_object(bus_.get(), object_id_);
  }
  if (guard_id_ != 0) {
    g_dbus_connection_remove_filter(bus_.get(), guard_id_);
  }
}

Result<void> StatusNotifierItem::start(GDBusConnection* bus) {
  if (bus == nullptr) {
    return {};  // the missing bus was reported when the application started
  }
  bus_ = retain(bus);
  static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
  GError* error = nullptr;
  // The item is passed as plain user data with no free function: the bus does not own it, and the
  // destructor has to unregister it. An id of 0 means failure with error set, and start then stops
  // before the menu, name and watch exist.
  object_id_ = g_dbus_connection_register_object(bus, item_path, interface_info(), &vtable, this,
                                                 nullptr, &error);
  if (object_id_ == 0) {
    GErrorPtr owned(error);
    return fail(
        fmt::format("the tray icon could not be put on the session bus: {}", owned->message));
  }
  // The filter is in place before build_menu exports anything at menu_path.
  guard_id_ = guard_menu_calls(bus, menu_path);
  build_menu();
  // The name is requested only after the object and the menu are exported, so a host that finds
  // the name also finds what is behind it.
  name_id_ = g_bus_own_name_on_connection(bus, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                          nullptr, nullptr, nullptr, nullptr);
  // The watch also reports the state it finds at the start: on_watcher_appeared runs for a watcher
  // that is already there, on_watcher_vanished when there is none. The first registration
  // therefore needs no call of its own.
  watch_id_ =
      g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
  return {};
}

// Builds a nameless root whose children are the entries in the order of spec_.menu. Separators get
// neither an id nor a handler, so they can never reach on_menu_item_.
void StatusNotifierItem::build_menu() {
  menu_root_ = adopt(dbusmenu_menuitem_new());
  for (const auto& entry : spec_.menu) {
    auto item = adopt(dbusmenu_menuitem_new());
    if (entry.kind == MenuEntry::Kind::separator) {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
      // The item owns this copy of the id and frees it with itself, so the handler can read it for
      // as long as the item exists.
      g_object_set_data_full(G_OBJECT(item.get()), id_key, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(on_item_activated), this);
    }
    dbusmenu_menuitem_child_append(menu_root_.get(), item.get());
  }
  menu_server_ = adopt(dbusmenu_server_new(menu_path));
  dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());
}

void StatusNotifierItem::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key));
  if (id != nullptr) {
    static_cast<StatusNotifierItem*>(self)->on_menu_item_(id);
  }
}

// Answers calls from the tray host. Every method in the interface returns nothing, so the reply
// goes out before the work and the host does not wait for on_event_; the reply also uses up the
// invocation, which must not be touched afterwards. The coordinates the host sends are not passed
// on.
void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string_view name = method;
  // The bus has checked the argument types against the interface before this call.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  TrayIconEvent event;
  if (name == "ProvideXdgActivationToken") {
    // A host under Wayland sends it just before the activation it goes with.
    const gchar* token = nullptr;
    // "&s" borrows the string from parameters, so token must not be kept beyond this call.
    g_variant_get(parameters, "(&s)", &token);
    use_activation_token(token);
    return;
  }
  if (name == "Activate") {
    event = {.kind = TrayIconEvent::Kind::click,
             .button = TrayIconEvent::Button::left,
             .state = TrayIconEvent::ButtonState::up};
  } else if (name == "SecondaryActivate") {
    event = {.kind = TrayIconEvent::Kind::click,
             .button = TrayIconEvent::Button::middle,
             .state = TrayIconEvent::ButtonState::up};
  } else if (name == "ContextMenu") {
    // The host opens the menu it reads from the Menu property; the program only hears of it.
    event = {.kind = TrayIconEvent::Kind::click,
             .button = TrayIconEvent::Button::right,
             .state = TrayIconEvent::ButtonState::up};
  } else {
    return;  // scrolling means nothing here
  }
  // In this mode ItemIsMenu has told the host that a left click means the menu, so an Activate
  // that still arrives is dropped. Middle and right clicks are passed on as usual.
  if (item->spec_.menu_on_left_click && event.button == TrayIconEvent::Button::left) {
    return;
  }
  item->on_event_(event);
}

// Wraps argb_ as a list with a single image. A 22 x 22 icon gives (22, 22, 1936 bytes), as 22 * 22
// * 4 = 1936.
GVariant* StatusNotifierItem::icon_pixmaps() const {
  if (argb_.empty()) {
    return empty_pixmaps();
  }
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), 1);
  // "@ay" takes the array already built above in place of building one from arguments, and the
  // floating reference passes to the tuple.
  GVariant* pixmap = g_variant_new("(ii@ay)", icon_width_, icon_height_, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

// Each answer must have exactly the type the introspection XML declares for that property. GDBus
// asks only for declared properties, so what falls through to the end is IconName,
// OverlayIconName, AttentionIconName and AttentionMovieName, all strings. A new property of
// another type needs a branch of its own before that.
GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* property, GError**,
                                              gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string_view name = property;
  if (name == "Category") {
    return g_variant_new_string("ApplicationStatus");
  }
  if (name == "Id") {
    return g_variant_new_string(g_get_prgname());
  }
  if (name == "Title") {
    return g_variant_new_string(item->spec_.tooltip.c_str());
  }
  if (name == "Status") {
    return g_variant_new_string("Active");
  }
  if (name == "WindowId") {
    return g_variant_new_int32(0);
  }
  if (name == "IconPixmap") {
    return item->icon_pixmaps();
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    return empty_pixmaps();
  }
  if (name == "ToolTip") {
    // The fields are icon name, icon pixels, title and text; the tooltip goes in as the title and
    // the rest stay empty.
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), item->spec_.tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") {
    return g_variant_new_boolean(item->spec_.menu_on_left_click);
  }
  if (name == "Menu") {
    return g_variant_new_object_path(menu_path);
  }
  return g_variant_new_string("");  // the icon names: the image is sent as pixels
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*,
                                             gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // The answer, or an error after 5000 ms without one, arrives in on_registered on a later turn of
  // the main loop.
  g_dbus_connection_call(bus, watcher_name, watcher_path, watcher_name,
                         "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_registered, self);
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // departures_ lives in the item and is handed over with the current time, so one loss of the
  // watcher can be judged together with earlier ones.
  item->report(
      tray_watcher_vanished(item->presence_, item->departures_, std::chrono::steady_clock::now()));
}

void StatusNotifierItem::on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // A null reply means error is set, and GErrorPtr takes it over. The message is passed on as a
  // view, so owned has to outlive the call. On success only the fact of a reply matters, so it is
  // dropped unread.
  if (reply == nullptr) {
    GErrorPtr owned(error);
    item->report(tray_registration_answered(item->presence_, std::string_view(owned->message)));
    return;
  }
  g_variant_unref(reply);
  item->report(tray_registration_answered(item->presence_, std::nullopt));
}

void StatusNotifierItem::report(const TrayReport& report) {
  // The new state is stored even when there is no line to log, because the next answer or loss is
  // compared with it.
  presence_ = report.now;
  if (report.line) {
    log_error(*report.line);
  }
}

}  // namespace quorbit::shell::gtk
