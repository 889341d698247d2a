"""What a journey starts beside the desktop: the simulated cameras with their request log, and the real program with
its own data folder (Tessaru.ini) and current folder (state files)."""
import configparser
import os
import re

from access import Ui
from desktop import JourneyFailed, wait_for

# One line of `camsim --log`: camera, order, peer, kind, file, block size, bytes, outcome, then the register touched.
LOG_LINE = re.compile(r"^(?P<camera>\S+) #\d+ \S+ (?P<kind>discovery|write|read)\s+(?P<file>\S*) blksize \d+ "
                      r"bytes \d+ (?P<outcome>.+?)(?: page (?P<page>\d+) register (?P<register>\d+) "
                      r"(?P<access>read|write|select) (?P<value>\d+))?$")


class Cameras:
    """Simulated cameras on the given addresses (camsim), one request log for all of them."""

    def __init__(self, processes, env, camsim, folder, addresses, options=()):
        self.processes = processes
        ready = os.path.join(folder, "cameras-ready")
        processes.start("camsim", [camsim, "--addresses", ",".join(addresses), "--count", str(len(addresses)),
                                   "--log", "--ready-file", ready, *options], env)
        wait_for(lambda: _line_count(ready) == len(addresses), "the simulated cameras")

    def requests(self):
        """The finished requests, as dictionaries of the log line's fields."""
        found = []
        for line in self.processes.log("camsim").splitlines():
            match = LOG_LINE.match(line)
            if match:
                found.append(match.groupdict())
        return found

    def register_writes(self, camera):
        """(page, register, value) of every register write the camera took, in order."""
        return [(int(r["page"]), int(r["register"]), int(r["value"])) for r in self.requests()
                if r["camera"] == camera and r["access"] == "write" and r["outcome"] == "completed"]


class Program:
    """The real Tessaru binary, its accessible windows, its settings file and its exit status."""

    SETTINGS = os.path.join("Kelmora", "Tessaru.ini")

    def __init__(self, processes, env, binary, folder, last_ip=None, user=None):
        self.processes = processes
        self.binary = binary
        self.data = os.path.join(folder, "data")
        self.work = os.path.join(folder, "work")
        self.user = user
        os.makedirs(os.path.join(self.data, "Kelmora"))
        os.makedirs(self.work)
        if last_ip is not None:
            with open(self.settings_path(), "w", newline="") as file:
                file.write(f"[misc]\r\nlast_ip={last_ip}\r\n")
        # Qt's accessibility bridge serves the bus without a screen reader asking for it.
        self.env = dict(env, XDG_DATA_HOME=self.data, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if user is not None:  # its own home and runtime folder, and its data and current folders its own
            runtime = os.path.join(user.home, "run")
            os.makedirs(runtime, mode=0o700)
            self.env.update(HOME=user.home, XDG_RUNTIME_DIR=runtime)
            for folder in (self.data, os.path.join(self.data, "Kelmora"), self.work, runtime):
                os.chown(folder, user.uid, user.gid)
            if last_ip is not None:
                os.chown(self.settings_path(), user.uid, user.gid)
        self.process = None
        self.ui = None

    def start(self):
        # As the desktop user: its uid, gid and the groups /etc/group gives it, without any capability of root's.
        as_user = [] if self.user is None else ["setpriv", f"--reuid={self.user.uid}", f"--regid={self.user.gid}",
                                                "--init-groups", "--"]
        self.process = self.processes.start("tessaru", [*as_user, self.binary], self.env, cwd=self.work)
        self.ui = Ui(self.process.pid)
        return self.ui

    def settings_path(self):
        return os.path.join(self.data, self.SETTINGS)

    def settings(self):
        """The [misc] section of Tessaru.ini (empty when there is none)."""
        parser = configparser.ConfigParser()
        parser.read(self.settings_path())
        return dict(parser["misc"]) if parser.has_section("misc") else {}

    def running(self):
        return self.process.poll() is None

    def send(self, signal_number):
        self.process.send_signal(signal_number)

    def exit_status(self, what="the program's end"):
        """The exit status once the program has ended; a signal that ended it is a failure."""
        wait_for(lambda: not self.running(), what)
        status = self.process.returncode
        if status < 0:
            raise JourneyFailed(f"the program was ended by signal {-status}")
        return status


def _line_count(path):
    try:
        with open(path) as file:
            return len(file.read().splitlines())
    except FileNotFoundError:
        return 0
