"""Calls a test makes on the private session bus, as another program on the desktop would: the
application's exported actions and menu bar, and the tray icon it puts on the bus."""

from typing import Any, Callable

from gi.repository import Gio, GLib

APPLICATION_ID = "io.quorbit.desktop.beta"
APPLICATION_PATH = "/io/quorbit/desktop/beta"


def connect(address: str) -> Gio.DBusConnection:
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def call(bus: Gio.DBusConnection, name: str, path: str, interface: str, method: str,
         parameters: GLib.Variant | None = None, reply_type: str | None = None, timeout_ms: int = 5000) -> Any:
    """The method's reply, unpacked to Python values; GLib.Error when the call fails."""
    reply = bus.call_sync(name, path, interface, method, parameters,
                          GLib.VariantType(reply_type) if reply_type else None,
                          Gio.DBusCallFlags.NONE, timeout_ms, None)
    return reply.unpack() if reply is not None else None


def activate_action(bus: Gio.DBusConnection, action: str) -> None:
    """Activates one of the application's exported actions (org.gtk.Actions), as a desktop shell's
    global menu or a launcher's quick action does."""
    call(bus, APPLICATION_ID, APPLICATION_PATH, "org.gtk.Actions", "Activate",
         GLib.Variant("(sava{sv})", (action, [], {})))


def action_names(bus: Gio.DBusConnection) -> list[str]:
    return call(bus, APPLICATION_ID, APPLICATION_PATH, "org.gtk.Actions", "List")[0]


def menu_bar(bus: Gio.DBusConnection) -> list[dict]:
    """The application's menu bar as exported on the bus (org.gtk.Menus), as a tree: each entry is
    {"label", "action"} or {"label", "submenu": [...]}; a separator is {"separator": True}, where
    one section of the model ends and the next begins."""
    path = f"{APPLICATION_PATH}/menus/menubar"
    groups: dict[int, dict[int, list[dict]]] = {}
    requested: set[int] = set()
    wanted = [0]
    while wanted:
        requested.update(wanted)
        started = call(bus, APPLICATION_ID, path, "org.gtk.Menus", "Start", GLib.Variant("(au)", (wanted,)))[0]
        for group, menu, items in started:
            groups.setdefault(group, {})[menu] = items
        referenced = {ref[0] for menus in groups.values() for items in menus.values() for item in items
                      for key, ref in item.items() if key in (":section", ":submenu")}
        wanted = sorted(referenced - requested)
    call(bus, APPLICATION_ID, path, "org.gtk.Menus", "End", GLib.Variant("(au)", (sorted(requested),)))

    def entries(group: int, menu: int) -> list[dict]:
        result: list[dict] = []
        for item in groups.get(group, {}).get(menu, []):  # an empty menu is not exported
            if ":section" in item:
                if result:
                    result.append({"separator": True})
                result.extend(entries(*item[":section"]))
            elif ":submenu" in item:
                result.append({"label": item["label"], "submenu": entries(*item[":submenu"])})
            else:
                result.append({"label": item["label"], "action": item.get("action")})
        return result

    return entries(0, 0)


ITEM_PATH = "/StatusNotifierItem"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


class TrayItem:
    """The program's tray icon as a status area host sees it: a StatusNotifierItem at `service`,
    with its menu served over com.canonical.dbusmenu. Given a source of activation tokens (the
    Wayland session's), a left click first hands one over (ProvideXdgActivationToken), as Plasma
    does under Wayland."""

    def __init__(self, bus: Gio.DBusConnection, service: str,
                 activation_token: Callable[[], str] | None = None):
        self.bus, self.service = bus, service
        self._activation_token = activation_token

    def properties(self) -> dict[str, Any]:
        return call(self.bus, self.service, ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", (ITEM_INTERFACE,)))[0]

    def call(self, method: str, parameters: GLib.Variant | None = None) -> Any:
        return call(self.bus, self.service, ITEM_PATH, ITEM_INTERFACE, method, parameters)

    def activate(self) -> None:
        """A left click on the icon."""
        if self._activation_token is not None:
            self.call("ProvideXdgActivationToken", GLib.Variant("(s)", (self._activation_token(),)))
        self.call("Activate", GLib.Variant("(ii)", (0, 0)))

    def menu(self) -> list[dict]:
        """The menu's items, top to bottom: {"id", "label"} or {"id", "separator": True}."""
        path = self.properties()["Menu"]
        _, (_, _, children) = call(self.bus, self.service, path, MENU_INTERFACE, "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])))
        items = []
        for child_id, props, _ in children:
            if props.get("type") == "separator":
                items.append({"id": child_id, "separator": True})
            else:
                items.append({"id": child_id, "label": props.get("label")})
        return items

    def click(self, label: str) -> None:
        """A click on the menu item with that label."""
        [item] = [item for item in self.menu() if item.get("label") == label]
        self.send_event(item["id"], "clicked")

    def send_event(self, item_id: int, event: str) -> None:
        path = self.properties()["Menu"]
        call(self.bus, self.service, path, MENU_INTERFACE, "Event",
             GLib.Variant("(isvu)", (item_id, event, GLib.Variant("i", 0), 0)))
