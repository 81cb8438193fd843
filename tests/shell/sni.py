"""The status item as a StatusNotifierItem host sees it: read and driven over the session bus.

Every call goes to the bus in $DBUS_SESSION_BUS_ADDRESS at the time of the first call.
"""

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"

_bus = None


def bus():
    global _bus
    if _bus is None:
        _bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return _bus


def call(dest, path, iface, method, args=None, reply=None, timeout_ms=3000):
    return bus().call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                           Gio.DBusCallFlags.NONE, timeout_ms, None).unpack()


def name_has_owner(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                GLib.Variant("(s)", (name,)), "(b)")[0]


def pid_of(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]


def registered_items():
    """The watcher's list: "service/path", "service@/path" or a bus name alone (the path then is
    /StatusNotifierItem)."""
    v = call(WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
             GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")), "(v)")[0]
    return list(v)


def split_item(entry):
    service, sep, path = entry.partition("/")
    # GNOME's watcher lists "service@/path"
    return service.removesuffix("@"), ("/" + path) if sep else "/StatusNotifierItem"


def item_of_pid(pid):
    """(service, path) of the registered item that process pid owns, or None."""
    for entry in registered_items():
        service, path = split_item(entry)
        try:
            if pid_of(service) == pid:
                return service, path
        except GLib.Error:
            continue
    return None


def properties(item):
    service, path = item
    return call(service, path, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (ITEM_IFACE,)),
                "(a{sv})")[0]


def activate(item, x, y, method="Activate"):
    service, path = item
    call(service, path, ITEM_IFACE, method, GLib.Variant("(ii)", (int(x), int(y))))


def menu_labels(item, menu_path):
    """The labels of the menu's visible top-level entries, separators as "-", mnemonics removed; a menu
    that cannot be read gives one entry that says why."""
    service, _ = item
    try:
        _revision, layout = call(service, menu_path, MENU_IFACE, "GetLayout",
                                 GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    except GLib.Error as e:
        return [f"<no menu: {e.message}>"]
    labels = []
    for child in layout[2]:
        _id, props, _children = child
        if not props.get("visible", True):
            continue
        if props.get("type") == "separator":
            labels.append("-")
        else:
            labels.append(props.get("label", "").replace("__", "\0").replace("_", "").replace("\0", "_"))
    return labels
