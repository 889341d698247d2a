"""The program's windows as the accessibility bus (AT-SPI) shows them: controls found by role and name, their
states, and their places on the screen for the input events. Every look is a call over the bus (no state is
cached), and a call that fails fails the journey, naming what it read."""
import collections

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from desktop import JourneyFailed, wait_for  # noqa: E402

# A program busy in a job answers the bus only when it next processes its events: a look waits that long.
CALL_TIMEOUT_MS = 15000

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
SCREEN_COORDS = 0
# What the program answers for an object it no longer serves (a closed box, a control destroyed meanwhile): its
# methods are unknown, and for a read of its properties so is the interface.
GONE_OBJECT = {"org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownInterface"}
# What the bus answers when asked for the process of an application that has left it.
NAME_HAS_NO_OWNER = "org.freedesktop.DBus.Error.NameHasNoOwner"

ROLE = {
    "window": {Atspi.Role.FRAME, Atspi.Role.DIALOG, Atspi.Role.ALERT, Atspi.Role.WINDOW},
    "button": {Atspi.Role.PUSH_BUTTON},
    "label": {Atspi.Role.LABEL, Atspi.Role.STATIC},
    "text": {Atspi.Role.TEXT, Atspi.Role.ENTRY},
    "menu item": {Atspi.Role.MENU_ITEM, Atspi.Role.MENU},
    "cell": {Atspi.Role.TABLE_CELL, Atspi.Role.TREE_ITEM},
    "list": {Atspi.Role.TREE, Atspi.Role.TREE_TABLE, Atspi.Role.TABLE},
}


class ReadFailed(JourneyFailed):
    """A read over the accessibility bus that failed: no answer in time, the program gone from the bus, an error.
    `remote` is the D-Bus error name the other side answered with, if any."""

    def __init__(self, text, remote=None):
        super().__init__(text)
        self.remote = remote


class Vanished(ReadFailed):
    """A read of an object the program no longer serves: its box closed, or it was destroyed while we looked."""


# An object on the bus: the application's bus name, its path there, and what the journey knows it as.
Accessible = collections.namedtuple("Accessible", "bus path what")
REGISTRY = Accessible("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "the desktop")
BUS_DAEMON = Accessible("org.freedesktop.DBus", "/org/freedesktop/DBus", "the accessibility bus")

_connection = None


def _bus():
    """The connection to the accessibility bus, whose address the session bus gives."""
    global _connection
    if _connection is None:
        try:
            session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            address, = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                         GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS,
                                         None).unpack()
            _connection = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        except GLib.GError as error:
            raise ReadFailed(f"connecting to the accessibility bus failed: {error.message}") from None
    return _connection


def _call(target, interface, method, args, reply, what):
    try:
        return _bus().call_sync(target.bus, target.path, interface, method, args, GLib.VariantType(reply),
                                Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None).unpack()
    except GLib.GError as error:
        remote = Gio.DBusError.get_remote_error(error)
        # Gone only when the program no longer serves the object; a timeout, ServiceUnknown or NoReply is a failure.
        failure = Vanished if remote in GONE_OBJECT else ReadFailed
        raise failure(f"reading {what} of {target.what} over the accessibility bus failed: {error.message}",
                      remote) from None


class Ui:
    """The accessible objects of one process."""

    def __init__(self, pid):
        self.pid = pid
        self.app = None  # the process's root object, once it joined the bus

    def application(self):
        """The process's root object; None until it has joined the accessibility bus."""
        if self.app is None:
            for bus, path in _call(REGISTRY, ACCESSIBLE, "GetChildren", None, "(a(so))", "the applications")[0]:
                try:
                    pid, = _call(BUS_DAEMON, "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                 GLib.Variant("(s)", (bus,)), "(u)", f"the process of {bus}")
                except ReadFailed as failure:
                    if failure.remote == NAME_HAS_NO_OWNER:
                        continue  # an application that left the bus before the desktop noticed
                    raise
                if pid == self.pid:
                    self.app = Accessible(bus, path, "the program")
        return self.app

    def find_all(self, kind, name=None, within=None):
        """Every showing object of a kind (a key of ROLE) whose name is `name` (any name when None), depth first.
        One that goes while the tree is walked is not there."""
        root = within if within is not None else self.application()
        if root is None:
            return []
        found = []
        for candidate in _walk(root):
            try:
                if not is_a(candidate, kind):
                    continue
                title = name_of(candidate)
            except Vanished:
                continue
            if name is None or title == name:
                found.append(candidate._replace(what=f"the {kind} {title!r}"))
        return found

    def find(self, kind, name=None, within=None):
        found = self.find_all(kind, name, within)
        return found[0] if found else None

    def wait(self, kind, name=None, within=None):
        return wait_for(lambda: self.find(kind, name, within), f"the {kind} {name!r}")

    def windows(self):
        """The process's showing top-level windows as (title, window); one that closes meanwhile is not there."""
        app = self.application()
        found = []
        for window in children(app) if app is not None else []:
            try:
                if is_a(window, "window") and state(window, "showing"):
                    title = name_of(window)
                    found.append((title, window._replace(what=f"the window {title!r}")))
            except Vanished:
                continue
        return found


def center(accessible):
    """The screen point at the middle of an object."""
    (x, y, width, height), = _call(accessible, COMPONENT, "GetExtents", GLib.Variant("(u)", (SCREEN_COORDS,)),
                                   "((iiii))", "the place")
    return x + width // 2, y + height // 2


def state(accessible, name):
    """Whether the object has a state: 'checked', 'enabled', 'focused', 'active', 'showing' ..."""
    bit = int(getattr(Atspi.StateType, name.upper().replace(" ", "_")))
    words, = _call(accessible, ACCESSIBLE, "GetState", None, "(au)", f"the state {name!r}")
    return bit // 32 < len(words) and (words[bit // 32] >> (bit % 32)) & 1 == 1


def showing(accessible):
    """Whether the object is showing; one the program no longer serves is not. For waits on a box to go."""
    try:
        return state(accessible, "showing")
    except Vanished:
        return False


def name_of(accessible):
    value, = _call(accessible, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ACCESSIBLE, "Name")),
                   "(v)", "the name")
    return value


def is_a(accessible, kind):
    role, = _call(accessible, ACCESSIBLE, "GetRole", None, "(u)", "the role")
    return role in ROLE[kind]


def children(accessible):
    listed, = _call(accessible, ACCESSIBLE, "GetChildren", None, "(a(so))", "the children")
    return [Accessible(bus, path, f"a child of {accessible.what}") for bus, path in listed]


def _walk(root):
    """Every showing object below root, depth first; one that goes meanwhile is left out with all below it."""
    try:
        below = children(root)
    except Vanished:
        return
    for child in below:
        if showing(child):
            yield child
            yield from _walk(child)
