"""StatusNotifier trays for the end-to-end tests.

Run as a program, a StatusNotifier watcher and host on the session bus, as
a KDE or Ubuntu panel provides one: it takes the name
org.kde.StatusNotifierWatcher, says a host is registered, prints "ready"
once it owns the name and one line "item SERVICE PATH" for each item that
registers, and runs until it is ended (SIGTERM):

  /usr/bin/python3 status_notifier.py     (DBUS_SESSION_BUS_ADDRESS set)

Imported, ItemMenu reads and clicks an item's menu over D-Bus as a panel
does when the user opens it.
"""

import signal
import subprocess
import sys
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = params.unpack()
        # An item names its bus name, or only its object path (then the
        # sender is the bus name).
        if service.startswith("/"):
            bus_name, object_path = sender, service
        else:
            bus_name, object_path = service, "/StatusNotifierItem"
        items.append(bus_name)
        print("item", bus_name, object_path, flush=True)
        connection.emit_signal(None, path, WATCHER, "StatusNotifierItemRegistered",
                               GLib.Variant("(s)", (bus_name + object_path,)))
    invocation.return_value(None)


def on_get_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def registered_items(address):
    """The items the watcher on the bus at `address` knows, as (service,
    path) pairs; empty while there is no watcher."""
    bus = connect(address)
    try:
        reply = bus.call_sync(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                              "Get", GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")),
                              None, Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error:
        return []
    items = []
    for entry in reply.unpack()[0]:
        # "SERVICE/PATH", "SERVICE@/PATH" (GNOME's AppIndicator extension),
        # or a bare service name for the usual path.
        slash = entry.find("/")
        if slash < 0:
            items.append((entry, "/StatusNotifierItem"))
        else:
            items.append((entry[:slash].rstrip("@"), entry[slash:]))
    return items


def owner_pid(address, service):
    """The process that owns `service` on the bus."""
    return connect(address).call_sync(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", GLib.Variant("(s)", (service,)), None,
        Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


class Watcher:
    """This file run as a watcher on the bus at `env`'s address."""

    def __init__(self, env):
        self.proc = subprocess.Popen([sys.executable, __file__], env=env, stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "ready":
            self.close()
            raise RuntimeError("the StatusNotifier watcher did not start")

    def next_item(self, timeout):
        """(service, path) of the next item that registers, or None."""
        import select
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return None
        words = self.proc.stdout.readline().split()
        return (words[1], words[2]) if len(words) == 3 and words[0] == "item" else None

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class ItemMenu:
    """The menu a StatusNotifier item exports (com.canonical.dbusmenu)."""

    def __init__(self, address, service, path):
        self.bus = connect(address)
        self.service = service
        menu = self._call(path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")))
        self.path = menu[0]

    def _call(self, path, interface, method, args):
        return self.bus.call_sync(self.service, path, interface, method, args, None,
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def items(self):
        """(id, label) of the top level's visible items, in order."""
        _, (_, _, children) = self._call(self.path, "com.canonical.dbusmenu", "GetLayout",
                                         GLib.Variant("(iias)", (0, -1, [])))
        return [(child[0], child[1].get("label")) for child in children
                if child[1].get("visible", True)]

    def click(self, label):
        """Clicks the item with `label`, as a panel does."""
        ids = [item_id for item_id, text in self.items() if text == label]
        if not ids:
            raise AssertionError("no menu item " + label)
        self._call(self.path, "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0),
                                           int(time.time()))))


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call,
                        on_get_property, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: print("ready", flush=True),
                                   lambda *a: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
