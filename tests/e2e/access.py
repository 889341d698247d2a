"""The program's windows as the accessibility bus (AT-SPI) shows them: controls found by role and name, their
states, and their places on the screen for the input events."""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

from desktop import wait_for  # noqa: E402

# A program busy in a job answers the bus only when it next processes its events: a look waits that long.
CALL_TIMEOUT_MS = 15000
Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)

ROLE = {
    "window": {pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT, pyatspi.ROLE_WINDOW},
    "button": {pyatspi.ROLE_PUSH_BUTTON},
    "label": {pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC},
    "text": {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY},
    "menu item": {pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU},
    "cell": {pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM},
    "list": {pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE},
}


class Ui:
    """The accessible objects of one process, read afresh at every look (no cached state between looks)."""

    def __init__(self, pid):
        self.pid = pid

    def application(self):
        # Events that piled up since the last look are taken off the bus; cached objects would show an old state.
        while GLib.MainContext.default().iteration(False):
            pass
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.setCacheMask(Atspi.Cache.NONE)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.pid:
                    app.clearCache()
                    return app
            except GLib.GError:
                continue
        return None

    def find_all(self, kind, name=None, within=None):
        """Every showing object of a kind (a key of ROLE) whose name is `name` (any name when None), depth first."""
        root = within if within is not None else self.application()
        if root is None:
            return []
        return [a for a in _walk(root) if is_a(a, kind) and (name is None or name_of(a) == name)]

    def find(self, kind, name=None, within=None):
        found = self.find_all(kind, name, within)
        return found[0] if found else None

    def wait(self, kind, name=None, within=None):
        return wait_for(lambda: self.find(kind, name, within), f"the {kind} {name!r}")

    def top_levels(self):
        """The process's showing top-level windows."""
        app = self.application()
        return [w for w in children(app) if is_a(w, "window") and state(w, "showing")] if app else []


def center(accessible):
    """The screen point at the middle of an object."""
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def state(accessible, name):
    """Whether the object has a state: 'checked', 'enabled', 'focused', 'active', 'showing' ...; a vanished object
    has none."""
    wanted = getattr(pyatspi, "STATE_" + name.upper().replace(" ", "_"))
    try:
        return accessible.getState().contains(wanted)
    except GLib.GError:
        return False


def name_of(accessible):
    try:
        return accessible.name or ""
    except GLib.GError:
        return ""


def is_a(accessible, kind):
    try:
        return accessible.getRole() in ROLE[kind]
    except GLib.GError:
        return False


def children(accessible):
    try:
        return [c for c in accessible if c is not None]
    except GLib.GError:
        return []


def _walk(root):
    for child in children(root):
        if state(child, "showing"):
            yield child
            yield from _walk(child)
