"""Tessaru's windows as their user meets them: controls found over the accessibility bus by role and name, worked
with real clicks and keys on the virtual desktop."""
import re

from access import Vanished, center, children, is_a, name_of, showing, state
from desktop import JourneyFailed, wait_for

COLUMNS = ("Mac", "Ip", "Model", "Version", "Proc", "Net", "Result")
QUESTION = "Are you sure ?"
FILE_DIALOG = "Open"
LIST_READS = 5  # tries at reading the camera list while its cells are made anew (rows added by a search)


class MainWindow:
    """The main window ("<company> - Tessaru") and the boxes and dialogs it opens. Its controls are looked up once:
    while a job runs the program answers the bus only between its steps, so a look must be one call, not a walk."""

    TITLE_END = " - Tessaru"

    def __init__(self, desktop, ui):
        self.desktop = desktop
        self.ui = ui
        self.frame = wait_for(self._find_frame, "the main window")
        self.title = name_of(self.frame)
        self.x_window = desktop.window(self.TITLE_END + "$")
        # The status line is the window's first label, above the IP boxes.
        self.status_line = ui.find("label", None, self.frame)._replace(what="the status line")
        self.list = ui.find("list", None, self.frame)._replace(what="the camera list")
        self.buttons = {name_of(b): b for b in ui.find_all("button", None, self.frame)}

    def _find_frame(self):
        return next((w for title, w in self.ui.windows() if title.endswith(self.TITLE_END)), None)

    def active(self):
        return state(self.frame, "active")

    # ---- controls ----

    def click(self, accessible):
        self.desktop.click(*center(accessible))

    def enabled(self, label):
        return state(self.buttons[label], "enabled")

    def click_button(self, label):
        wait_for(lambda: self.enabled(label), f"the button {label!r} enabled")
        self.click(self.buttons[label])

    def status(self):
        return name_of(self.status_line)

    def wait_status(self, text):
        wait_for(lambda: self.status() == text, lambda: f"the status {text!r} (it shows {self.status()!r})")

    def menu(self, *path):
        """Opens the menus of the path in turn and clicks its last item."""
        for item in path:
            # A closed menu's items are hidden, and a look finds only showing ones.
            self.click(self.ui.wait("menu item", item))

    # ---- the camera list ----

    def rows(self):
        """The listed cameras as dictionaries by column, with 'ticked' from the Mac cell's check mark, 'tick' that
        cell and 'point' the place of the address."""
        for _ in range(LIST_READS - 1):
            try:
                return self._read_rows()
            except Vanished:
                continue  # the list changed while it was read
        return self._read_rows()

    def _read_rows(self):
        cells = [c for c in children(self.list) if is_a(c, "cell")]
        rows = []
        for first in range(0, len(cells) - len(COLUMNS) + 1, len(COLUMNS)):
            row = {column: name_of(cell) for column, cell in zip(COLUMNS, cells[first:first + len(COLUMNS)])}
            row["tick"] = cells[first]
            row["ticked"] = self.is_ticked(row)
            row["point"] = center(cells[first + COLUMNS.index("Ip")])
            rows.append(row)
        return rows

    def is_ticked(self, row):
        """Whether a row read before is ticked now: one read, for a program that answers slowly while busy."""
        return state(row["tick"], "checked")

    def ticked(self):
        return [row["Ip"] for row in self.rows() if row["ticked"]]

    def row(self, ip):
        """The camera's row; its 'point' is where a click selects it, away from its check box."""
        return wait_for(lambda: next((row for row in self.rows() if row["Ip"] == ip), None), f"the row of {ip}")

    def search(self, count):
        """Find Cameras, until the search has listed `count` cameras and the buttons are enabled again."""
        self.click_button("Find Cameras")
        wait_for(lambda: self.enabled("Find Cameras") and len(self.rows()) == count, f"{count} cameras listed")

    def click_row(self, ip):
        self.desktop.click(*self.row(ip)["point"])
        wait_for(lambda: ip in self.ticked(), f"the row of {ip} ticked")

    # ---- boxes, dialogs, the window system ----

    def boxes(self):
        """The program's other top-level windows: message boxes, dialogs, the "Version" window."""
        return [w for title, w in self.ui.windows() if title != self.title]

    def question_shown(self):
        """Whether the window system shows the "Are you sure ?" box: for a program that may be leaving the bus."""
        return bool(self.desktop.windows("^" + re.escape("Close - " + self.title) + "$"))

    def question(self):
        """The "Are you sure ?" box, when one is showing."""
        return next((box for box in self.boxes() if self.ui.find("label", QUESTION, box) is not None), None)

    def answer(self, button):
        box = wait_for(self.question, f"the question {QUESTION!r}")
        self.click(self.ui.wait("button", button, box))
        wait_for(lambda: not showing(box), f"the question gone after {button!r}")

    def choose_file(self, path):
        """Types the path into the real file dialog's name box and accepts it."""
        dialog = wait_for(lambda: next((w for title, w in self.ui.windows() if title == FILE_DIALOG), None),
                          "the file dialog")
        box = self.ui.wait("text", "File name:", dialog)
        wait_for(lambda: state(box, "focused"), "the file dialog's name box focused")
        self.desktop.type(path)
        self.desktop.key("Return")
        # The window system tells at once; the program may be busy with the job the choice started.
        wait_for(lambda: not self.desktop.windows(f"^{FILE_DIALOG}$"), "the file dialog closed")

    def activate(self):
        self.desktop.activate(self.x_window)
        wait_for(self.active, "the main window active")

    def close_by_window_system(self):
        """Alt+F4 to the active main window: the window manager asks it to close."""
        self.activate()
        self.desktop.key("alt+F4")

    @staticmethod
    def require(condition, failure):
        if not condition:
            raise JourneyFailed(failure)
